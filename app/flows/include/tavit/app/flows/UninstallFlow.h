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
#include "tavit/log/Logger.h"
#include "tavit/settings/UserDefaults.h"
#include "tavit/system/SystemInfo.h"

namespace tavit::app::flows {

class UninstallFlow final : public shell::AppFlow, public std::enable_shared_from_this<UninstallFlow> {
  public:
    struct Dependencies {
        // Whether any instance of PowerPoint runs now; asked again on every look.
        std::function<bool()> isPowerPointRunning;
        // Asks every instance to quit (or ends it) and waits up to the time-out; true once none is left.
        std::function<platform::async::Task<bool>(bool forcibly, std::int64_t timeoutMs)> closePowerPoint;
        // Removes the add-in's key from Office's registration database; throws OfficeRegistryError.
        std::function<void()> unregisterAddin;
        std::filesystem::path addinFolder;
        // The running app's bundle, which goes to the trash.
        std::filesystem::path appBundle;
        platform::files::FileManager* fileManager = nullptr;
        // The app's settings, where the install flow recorded the add-in's version.
        platform::settings::UserDefaults* settings = nullptr;
        std::function<platform::system::OperatingSystemVersion()> operatingSystemVersion;
        // What the flow's Full Disk Access coordinator is made with.
        FullDiskAccessCoordinator::Environment fullDiskAccess;
        std::function<platform::async::Task<void>()> quitApp;
        // The main executor, the scope that owns the flow's own tasks, and the clock of the PowerPoint watch.
        platform::async::Executor* main = nullptr;
        platform::async::AsyncScope* scope = nullptr;
        platform::async::Clock* clock = nullptr;
        // Null: no tracing.
        std::shared_ptr<platform::crash::CrashReporter> crashReporter;
    };

    static constexpr const char* kPowerPointBundleIdentifier = "com.microsoft.Powerpoint";

    // `permissionsGranted`: an earlier check of this run has reached PowerPoint's data already, so the
    // user need not be told that the system may ask.
    static std::shared_ptr<UninstallFlow> make(
        std::shared_ptr<shell::AppState> appState,
        std::shared_ptr<common::telemetry::TelemetryClient> telemetry, bool permissionsGranted,
        Dependencies dependencies, platform::log::Logger log = platform::log::Logger("UninstallFlow"),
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
    UninstallFlow(ConstructionKey, std::shared_ptr<shell::AppState> appState,
                  std::shared_ptr<common::telemetry::TelemetryClient> telemetry, bool permissionsGranted,
                  Dependencies dependencies, platform::log::Logger log, platform::log::Logger coordinatorLog);

  private:
    platform::crash::Span startStep(const char* operation, const char* description) const;
    void finishCurrentSpan() const;
    shell::ActionButton quitButton(const std::string& title) const;

    static platform::async::Task<void> uninstallAction(std::weak_ptr<UninstallFlow> flow);
    static platform::async::Task<void> resumeAfterAccess(std::weak_ptr<UninstallFlow> flow);

    platform::log::Logger log_;
    std::shared_ptr<shell::AppState> appState_;
    std::shared_ptr<common::telemetry::TelemetryClient> telemetry_;
    bool permissionsGranted_;
    Dependencies deps_;
    std::shared_ptr<FullDiskAccessCoordinator> fullDiskAccessCoordinator_;
    std::shared_ptr<PowerPointWatch> powerPointWatch_;
};

}  // namespace tavit::app::flows
