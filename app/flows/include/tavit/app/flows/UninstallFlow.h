// The flow that removes the add-in and the app: after the user confirms, it makes sure PowerPoint is closed
// and Office's data can be reached, unregisters the add-in, deletes its folder, forgets the installed
// version, moves the app to the trash and says goodbye. Nothing is rolled back: a run that stops after the
// unregistration leaves the add-in unregistered, and the next run goes on from there.
//
// Main thread only. A run is restarted from its first step once PowerPoint has gone (by the watch or by
// "Close PowerPoint", whichever sees it first; the other then does nothing) and when Full Disk Access has
// been granted.
#pragma once

#include <filesystem>
#include <functional>
#include <gsl/pointers>
#include <memory>
#include <optional>

#include "tavit/app/flows/FullDiskAccessCoordinator.h"
#include "tavit/app/flows/PowerPointWatch.h"
#include "tavit/app/shell/AppFlow.h"
#include "tavit/app/shell/AppState.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Executor.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/files/FileManager.h"
#include "tavit/functional/RequiredFunction.h"
#include "tavit/log/Logger.h"
#include "tavit/settings/UserDefaults.h"

namespace tavit::app::flows {

class UninstallFlow final : public shell::AppFlow, public std::enable_shared_from_this<UninstallFlow> {
  public:
    // What every removal needs. The executors, the clock and the services are references and the functions
    // required: leaving one out does not compile, and an empty function is refused.
    struct Dependencies {
        // The main executor, the scope that owns the flow's own tasks, and the clock of the PowerPoint watch.
        platform::async::Executor& main;
        platform::async::AsyncScope& scope;
        platform::async::Clock& clock;
        platform::files::FileManager& fileManager;
        // The app's settings, where the install flow recorded the add-in's version.
        platform::settings::UserDefaults& settings;
        // The window's texts in the user's language.
        ui::Texts texts;
        // What the flow's Full Disk Access coordinator is made with.
        FullDiskAccessCoordinator::Environment fullDiskAccess;
        // Whether any instance of PowerPoint runs now; asked again on every look.
        platform::RequiredFunction<bool()> isPowerPointRunning;
        // Asks every instance to quit (or ends it) and waits up to the time-out; true once none is left.
        platform::RequiredFunction<platform::async::Task<bool>(bool forcibly, std::int64_t timeoutMs)>
            closePowerPoint;
        // Removes the add-in's key from Office's registration database; throws OfficeRegistryError.
        platform::RequiredFunction<void()> unregisterAddin;
        std::filesystem::path addinFolder;
        // OfficeContainer's staged update of the library, removed with the add-in folder.
        std::filesystem::path stagedAddinUpdate;
        // The running app's bundle, which goes to the trash.
        std::filesystem::path appBundle;
    };

    // What the app may leave out; what each absence means is settled once, when the flow is made.
    struct Optional {
        // Ends the app from a task of its own ("Close"). Empty: the app stays.
        std::function<platform::async::Task<void>()> quitApp = {};
        // Null: no tracing.
        std::shared_ptr<platform::crash::CrashReporter> crashReporter = {};
    };

    static constexpr const char* kPowerPointBundleIdentifier = "com.microsoft.Powerpoint";

    // `permissionsGranted`: an earlier check of this run has reached PowerPoint's data already, so the
    // user need not be told that the system may ask.
    // `telemetry`: null records nothing.
    static std::shared_ptr<UninstallFlow> make(
        gsl::not_null<std::shared_ptr<shell::AppState>> appState,
        std::shared_ptr<common::telemetry::TelemetryClient> telemetry, bool permissionsGranted,
        Dependencies dependencies, Optional optional,
        platform::log::Logger log = platform::log::Logger("UninstallFlow"),
        platform::log::Logger coordinatorLog = platform::log::Logger("FullDiskAccessCoordinator"));

    // Shows the confirmation.
    platform::async::Task<void> start() override;
    // The whole removal.
    platform::async::Task<void> uninstall();

    bool checkPowerPointIsNotRunning();
    platform::async::Task<bool> unregisterAddin();
    bool deleteAddinFolder();
    bool removeInstalledVersionToAppUserDefaults();
    bool moveAppToTrash();

    FullDiskAccessCoordinator::Configuration fullDiskAccessConfiguration();
    void showPermissionDenied();
    void showUninstallFailed(const std::string& details);

    bool permissionsGranted() const { return permissionsGranted_; }
    bool isWatchingPowerPoint() const { return powerPointWatch_ && powerPointWatch_->isWatching(); }
    const std::shared_ptr<FullDiskAccessCoordinator>& fullDiskAccessCoordinator() const {
        return fullDiskAccessCoordinator_;
    }

    struct ConstructionKey {
      private:
        friend class UninstallFlow;
        ConstructionKey() = default;
    };
    UninstallFlow(ConstructionKey, gsl::not_null<std::shared_ptr<shell::AppState>> appState,
                  std::shared_ptr<common::telemetry::TelemetryClient> telemetry, bool permissionsGranted,
                  Dependencies dependencies, Optional optional, platform::log::Logger log,
                  platform::log::Logger coordinatorLog);

  private:
    platform::crash::Span startStep(const char* operation, const char* description) const;
    void finishCurrentSpan() const;
    shell::ActionButton quitButton(const std::string& title) const;

    static platform::async::Task<void> uninstallAction(std::weak_ptr<UninstallFlow> flow);
    static platform::async::Task<void> resumeAfterAccess(std::weak_ptr<UninstallFlow> flow);

    platform::log::Logger log_;
    gsl::not_null<std::shared_ptr<shell::AppState>> appState_;
    std::shared_ptr<common::telemetry::TelemetryClient> telemetry_;
    bool permissionsGranted_;
    Dependencies deps_;
    Optional optional_;
    std::shared_ptr<FullDiskAccessCoordinator> fullDiskAccessCoordinator_;
    std::shared_ptr<PowerPointWatch> powerPointWatch_;
};

}  // namespace tavit::app::flows
