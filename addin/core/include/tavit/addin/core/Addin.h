// The one controller of the library inside a PowerPoint process. It owns the services the rest of the
// library reaches through it (service headers, images cache, updater and installer) and, after the
// connection sequence, the sign-in, telemetry and feature-flag services; its gate holds presentation and
// ribbon work back until the connection has finished.
//
// Everything here runs on the main executor. Tests build a controller with injected services; the
// process-wide one exists only behind the library's exported functions.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/config/AddinInitializer.h"
#include "tavit/addin/core/AddinConnectionState.h"
#include "tavit/addin/core/AddinFeatures.h"
#include "tavit/addin/core/AddinRuntimeContext.h"
#include "tavit/addin/core/MessageBar.h"
#include "tavit/addin/core/PowerPointBuildInfo.h"
#include "tavit/addin/core/PresentationPlayer.h"
#include "tavit/addin/core/PresentationWalls.h"
#include "tavit/addin/core/PresenterControlBar.h"
#include "tavit/addin/core/UpdateAlerts.h"
#include "tavit/addin/core/UrlHelper.h"
#include "tavit/addin/features/UserFeaturesService.h"
#include "tavit/addin/imagescache/ImagesCacheInterface.h"
#include "tavit/addin/models/AddinUpdateState.h"
#include "tavit/addin/models/HostPresentation.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/addin/services/TavitOAuth2Context.h"
#include "tavit/addin/updates/AddinUpdateInstaller.h"
#include "tavit/addin/updates/AddinUpdateRestartCoordinator.h"
#include "tavit/addin/updates/AddinUpdateStager.h"
#include "tavit/addin/updates/AddinUpdateStores.h"
#include "tavit/addin/updates/AddinUpdater.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Spawn.h"
#include "tavit/async/Task.h"
#include "tavit/automation/Automation.h"
#include "tavit/common/endpoints/ServiceEndpoints.h"
#include "tavit/common/environment/Bundle.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Session.h"
#include "tavit/log/Logger.h"
#include "tavit/settings/UserDefaults.h"
#include "tavit/system/SystemInfo.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::panes {
class TaskPaneManager;
}  // namespace tavit::addin::panes

namespace tavit::addin::core {

class PresentationContextManager;

// What the presentation-open event hands the controller: the presentation and PowerPoint's active document
// window when the event came, by its hash.
struct PresentationOpenContext {
    std::uint64_t presentationId = 0;
    std::optional<std::int64_t> documentWindowHash;
};

// The host's name, version and build as the native connection reported them.
struct HostInformation {
    std::string name;
    std::string version;
    std::string build;
};

class Addin {
  public:
    // What every controller needs; leaving a reference or a function out does not compile, and an empty
    // function is refused. Nothing here is used for network, keychain or native work while the
    // controller is built.
    struct Required {
        platform::async::Executor& main;
        // Owns the controller's unstructured tasks.
        platform::async::AsyncScope& scope;
        // Where the updater's actor, its staging and the background clean-ups run.
        platform::async::Executor& pool;
        // The clock of the scheduled checks' timers.
        platform::async::Clock& clock;
        // The process's shared HTTP session: the update feed, packages and the package generator.
        platform::http::Session session;
        // Opens the download page.
        platform::workspace::Workspace& workspace;
        // Absolute time in seconds on a fixed reference.
        RequiredFunction<double()> absoluteTime;
        // The process's main bundle: PowerPoint's.
        common::environment::Bundle mainBundle;
        platform::system::SystemInfo systemInfo;
        common::endpoints::ServiceEndpoints endpoints;
        updates::AddinUpdatePaths updatePaths;
        // The add-in folder that holds the picture caches.
        std::filesystem::path addinFolder;
    };

    // What a process may leave out: each value whose absence has a stated meaning, resolved once by the
    // constructor, and the features.
    struct Optional {
        // The wall clock of update telemetry and postponement; the system's when empty.
        std::function<std::chrono::system_clock::time_point()> now;
        // The store of the update preferences, postponement and telemetry session; the standard one when
        // absent.
        std::optional<platform::settings::UserDefaults> defaults;
        // The check of a downloaded library; the deployment's signing anchor when empty.
        updates::CodeSignatureValidator validateCodeSignature;
        // The web-process extension this library was built with, by the library's own note, and where its
        // web views load it from: that file must be this one for any web view to open. Absent in a process
        // with no library of its own (its tests), where the extension is not checked.
        std::optional<updates::LibraryWebExtension> webExtension;
        // The computer id the installer registered; it may fail with an OfficeRegistryError or give none.
        // Office's registration database when empty.
        std::function<std::optional<std::string>()> registeredComputerId;
        // Where the telemetry file goes; the process's log root when empty.
        std::filesystem::path logsRoot;
        // The update restart's process operations; the system's when empty.
        updates::AddinUpdateRestartCoordinator::LaunchRelaunchHelper launchRelaunchHelper;
        updates::AddinUpdateRestartCoordinator::TerminateApplications terminateApplications;
        AddinFeatures features;
    };

    // `views` finds PowerPoint's windows and views and asks the add-in's questions; it outlives the add-in.
    Addin(config::AddinInitializer initializer, Required required, Optional optional,
          const views::PowerPointViewUtils& views);
    Addin(const Addin&) = delete;
    Addin& operator=(const Addin&) = delete;
    ~Addin();

    // The connection sequence; opens the gate as its last step. Never fails.
    static platform::async::Task<void> onConnection(Addin* addin, config::AddinInitializer init,
                                                    HostInformation host, AddinRuntimeContext runtimeContext);
    // 0...6, a pure function of the computer id, that admits a computer to a phased rollout.
    static std::int64_t phasedUpdateGroup(std::string_view computerId);
    // "812.0": the load time rounded to whole milliseconds, halves away from zero.
    static std::string loadTimeText(double elapsedMilliseconds);
    // Sends the load event; nothing without a telemetry client.
    void trackAddinLoad(bool addinCrashed, bool sdkCrashed, double elapsedMilliseconds);

    // Stops the sidebars' calls in flight (a deck update carried out over several turns of the main loop does
    // no more of its work), ends the scheduled update checks and installs the update the user authorised,
    // recording its outcome. Runs inside PowerPoint's disconnection call, before the native objects are
    // released.
    void onDisconnection();
    // A ribbon button of a presentation's window, or the sidebar's automatic opening: waits for the
    // connection, then toggles the presentation's sidebar, made in the given window (else the active
    // document window) when it has none.
    static platform::async::Task<void> onControlAction(Addin* addin, std::uint64_t presentation,
                                                       std::string control,
                                                       std::optional<std::int64_t> documentWindowHash);

    // Presentations. New and opened ones wait for the connection; the close events run inside the call.
    static platform::async::Task<void> onNewPresentation(Addin* addin, std::uint64_t id);
    static platform::async::Task<void> onPresentationOpen(Addin* addin, PresentationOpenContext context);
    void onPresentationClose(std::uint64_t id, IUnknown* ptrPresentation);
    void onPresentationCloseFinal(std::uint64_t id, IUnknown* ptrPresentation);
    void releasePresentation(std::uint64_t withId);
    // Made on first use; none (logged) without a sign-in client or telemetry.
    panes::TaskPaneManager* initTaskPaneManager();
    // Made on first use; none (logged) without a sign-in client.
    PresentationContextManager* initPresentationContextManager();
    // Whether PowerPoint reports both close events, the later one final: builds above 24042222.
    bool isCloseFinalSupported() const;

    // Slide shows, inside PowerPoint's call. The begin retains the show's window when it keeps a player.
    void onSlideShowBegin(IUnknown* ptrSlideShowWindow, std::uint64_t presentationId,
                          const std::string& presentationFullName,
                          const std::optional<std::string>& windowCaption, bool isFullScreen,
                          float slideWidth, float slideHeight);
    void onSlideShowEnd(std::uint64_t presentationId, const std::string& presentationFullName);
    // Whether the account's flag is on: only with the Boolean value true.
    bool isFeatureFlagOn(const std::string& name) const;

    // Starts the scheduled update checks once; later calls do nothing.
    void startScheduledUpdateChecks();
    // Made on first use, over the parent folder of the staged-update folder.
    updates::AddinUpdateRestartCoordinator& updateRestartCoordinator();

    // The update prompts. All run on the main executor.
    static platform::async::Task<models::AddinUpdateState> getAddinUpdateState(Addin* addin);
    static platform::async::Task<void> requestAddinUpdate(Addin* addin);
    static platform::async::Task<void> showUpdateBarIfNeeded(Addin* addin);
    void scheduleUpdatePrompt(std::chrono::system_clock::time_point at);
    void handleUpdateNow();
    void handleUpdateLater(std::string identifier);
    void presentUpdateConfirmationAndRestartPowerPoint();
    void showUpdatePreparationFailedAlert(const UpdateAlerts::Window& window);

    const platform::log::Logger& log() const { return log_; }
    const std::optional<AddinRuntimeContext>& runtimeContext() const { return runtimeContext_; }
    const std::string& instanceId() const { return instanceId_; }
    const common::environment::AddinBuildInfo& buildInfo() const { return buildInfo_; }
    const PowerPointBuildInfo& powerpointBuildInfo() const { return powerpointBuildInfo_; }
    const platform::system::OperatingSystemVersion& osVersion() const { return osVersion_; }
    double loadingStarted() const { return loadingStarted_; }
    const ImagesCacheSettings& imagesCacheSettings() const { return imagesCacheSettings_; }
    const std::shared_ptr<imagescache::ImagesCacheInterface>& interactionImagesCache() const {
        return interactionImagesCache_;
    }
    AddinConnectionState& addinConnection() { return addinConnection_; }
    const config::AddinInitializer& initializer() const { return initializer_; }
    const UrlHelper& urlHelper() const { return urlHelper_; }
    const std::map<std::string, std::string>& tavitHttpHeaders() const { return tavitHttpHeaders_; }
    const std::shared_ptr<updates::AddinUpdater>& updater() const { return updater_; }
    const std::shared_ptr<updates::AddinUpdateStager>& updateStager() const { return updateStager_; }
    const std::shared_ptr<updates::AddinUpdateTelemetrySessionStoring>& updateTelemetrySessionStore() const {
        return updateTelemetrySessionStore_;
    }
    const std::optional<platform::async::TaskHandle<void>>& scheduledUpdateCheckTask() const {
        return scheduledUpdateCheckTask_;
    }
    const std::shared_ptr<updates::AddinUpdateInstaller>& updateInstaller() const { return updateInstaller_; }
    // False after a start that found the files this library loads beside itself (its web views'
    // extension) not its own build's, or could not make them so after an interrupted update: no web view
    // opens in this run, so no page reaches the host API through another build's extension. PowerPoint's
    // next start, or the app's repair, mends the files.
    bool webViewsAllowed() const { return webViewsAllowed_; }
    // Logs why `what` does not open, when web views are not allowed; true when they are.
    bool mayOpenWebViews(const char* what) const;
    const std::optional<updates::AddinUpdateInstallAuthorization>& updateInstallAuthorization() const {
        return updateInstallAuthorization_;
    }
    const std::optional<platform::async::TaskHandle<void>>& postponedUpdatePromptTask() const {
        return postponedUpdatePromptTask_;
    }
    const Required& required() const { return required_; }
    const AddinFeatures& features() const { return features_; }
    // A new images cache over the controller's settings; none without the images-cache feature.
    std::shared_ptr<imagescache::ImagesCacheInterface> makeImagesCache() const;
    const std::shared_ptr<services::TavitForMacOAuth2Client>& oAuth2() const { return oAuth2_; }
    const std::shared_ptr<common::telemetry::TelemetryClient>& telemetryClient() const {
        return telemetryClient_;
    }
    const std::shared_ptr<features::UserFeaturesService>& userFeatures() const { return userFeatures_; }
    const std::map<std::string, std::shared_ptr<PresentationPlayer>>& players() const { return players_; }
    WallCoordinators& wallCoordinator() { return wallCoordinator_; }
    panes::TaskPaneManager* taskPaneManager() const { return taskPaneManager_.get(); }
    PresentationContextManager* presentationContextManager() const {
        return presentationContextManager_.get();
    }

  private:
    // Starts the context's check of the poll the show ended on; logged when the presentation has none.
    void checkForActivePoll(std::uint64_t presentationId, std::string eventUuid, std::string pollUuid);

    void trackSlideShow(bool shown, const PresentationPlayer& player, bool isFullScreen);
    static platform::async::Task<void> runControlBarSetUp(std::shared_ptr<PresentationPlayer> player);

    void makeUpdater(std::optional<updates::LibraryWebExtension> webExtension);
    std::string readComputerId() const;
    void logIdentity(const HostInformation& host, const std::string& computerId) const;
    std::shared_ptr<common::telemetry::TelemetryClient> makeTelemetryClient(
        platform::http::IoThread& io, const std::string& computerId,
        const std::optional<std::string>& userId) const;
    static platform::async::Task<void> trackUpdate(
        std::shared_ptr<common::telemetry::TelemetryClient> telemetry, updates::AddinUpdater::Event event);
    static platform::async::Task<void> fetchFeatureFlags(Addin* addin, std::string userId,
                                                         std::string clusterId);
    static platform::async::Task<void> handFlagsToUpdater(std::shared_ptr<updates::AddinUpdater> updater,
                                                          std::optional<updates::AccountFeatureFlags> flags);
    static platform::async::Task<void> updateImagesCache(
        std::shared_ptr<imagescache::ImagesCacheInterface> cache);
    static platform::async::Task<void> cleanOldLogFiles();
    static platform::async::Task<void> sendLoadEvent(Addin* addin, CrashFlags crash, double elapsed);
    std::chrono::system_clock::time_point now() const;
    // Spawns `task` on the main executor in the controller's scope.
    platform::async::TaskHandle<void> spawnOnMain(platform::async::Task<void> task);

    // Tasks and bar actions hold the controller through this, so that they do nothing once it is gone.
    using Weak = std::weak_ptr<Addin*>;
    // The controller while it exists; never held across a suspension.
    static Addin* alive(const Weak& weak);
    static platform::async::Task<void> runScheduledUpdateChecks(
        std::shared_ptr<updates::AddinUpdater> updater, platform::async::Clock* clock, Weak weak,
        platform::async::Executor* main);
    static platform::async::Task<void> afterScheduledCheck(Weak weak, platform::async::Executor* main);
    static platform::async::Task<void> runPostponedUpdatePrompt(Weak weak, std::uint64_t nanoseconds);
    static platform::async::Task<void> runUpdateNow(Weak weak);
    static platform::async::Task<void> runUpdateLater(Weak weak, std::string identifier);
    static platform::async::Task<void> runConfirmationResponse(Weak weak, std::size_t response,
                                                               UpdateAlerts::Window window);
    static platform::async::Task<void> trackPreparationFailure(std::shared_ptr<updates::AddinUpdater> updater,
                                                               updates::FailureStage stage,
                                                               updates::FailureReason reason);
    static platform::async::Task<void> recordInstallationOutcome(
        std::shared_ptr<updates::AddinUpdater> updater,
        updates::AddinUpdateTelemetrySession::PendingInstallationOutcome outcome);

    Required required_;
    AddinFeatures features_;
    // The stated absences of Optional, resolved.
    std::function<std::chrono::system_clock::time_point()> now_;
    platform::settings::UserDefaults defaults_;
    updates::CodeSignatureValidator validateCodeSignature_;
    std::function<std::optional<std::string>()> registeredComputerId_;
    std::filesystem::path logsRoot_;
    updates::AddinUpdateRestartCoordinator::LaunchRelaunchHelper launchRelaunchHelper_;
    updates::AddinUpdateRestartCoordinator::TerminateApplications terminateApplications_;
    const views::PowerPointViewUtils& views_;
    platform::log::Logger log_;
    common::environment::Environment envConfig_;
    std::optional<AddinRuntimeContext> runtimeContext_;
    std::string instanceId_;
    common::environment::AddinBuildInfo buildInfo_;
    PowerPointBuildInfo powerpointBuildInfo_;
    platform::system::OperatingSystemVersion osVersion_;
    double loadingStarted_ = 0;
    ImagesCacheSettings imagesCacheSettings_;
    std::shared_ptr<imagescache::ImagesCacheInterface> interactionImagesCache_;
    AddinConnectionState addinConnection_;
    config::AddinInitializer initializer_;
    UrlHelper urlHelper_;
    std::map<std::string, std::string> tavitHttpHeaders_;
    std::shared_ptr<updates::AddinUpdateStager> updateStager_;
    std::shared_ptr<updates::AddinUpdatePostponementStoring> updatePostponementStore_;
    std::shared_ptr<updates::AddinUpdateTelemetrySessionStoring> updateTelemetrySessionStore_;
    std::shared_ptr<updates::AddinUpdater> updater_;
    std::shared_ptr<updates::AddinUpdateInstaller> updateInstaller_;
    bool webViewsAllowed_ = true;
    std::unique_ptr<updates::AddinUpdateRestartCoordinator> updateRestartCoordinator_;
    std::optional<updates::AddinUpdateInstallAuthorization> updateInstallAuthorization_;
    std::optional<platform::async::TaskHandle<void>> scheduledUpdateCheckTask_;
    std::shared_ptr<services::TavitForMacOAuth2Client> oAuth2_;
    std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient_;
    // telemetryClient_ as the sign-in client reads it on the OAuth2 actor. The client holds it weakly:
    // a client that outlives the controller finds no telemetry client, never a controller that is gone.
    std::shared_ptr<std::atomic<std::shared_ptr<common::telemetry::TelemetryClient>>> signInTelemetry_ =
        std::make_shared<std::atomic<std::shared_ptr<common::telemetry::TelemetryClient>>>();
    std::shared_ptr<features::UserFeaturesService> userFeatures_;
    std::optional<platform::async::TaskHandle<void>> postponedUpdatePromptTask_;
    // Before the players: their walls drop their coordinators from it when they go.
    WallCoordinators wallCoordinator_;
    std::map<std::string, std::shared_ptr<PresentationPlayer>> players_;
    std::unique_ptr<panes::TaskPaneManager> taskPaneManager_;
    std::unique_ptr<PresentationContextManager> presentationContextManager_;
    std::shared_ptr<Addin*> self_;
};

}  // namespace tavit::addin::core
