// The flow of a start from the installed place with nothing left to install: it hands over to an install
// flow when the add-in version the app recorded is not its own, and otherwise shows the main menu (the
// onboarding presentation, the full installation check, support, logs and uninstallation). Every start
// also deletes the app's own log files older than 21 days.
//
// Main thread only. The flow lives as long as the app; it acts through the buttons it puts on screen and
// the Full Disk Access callbacks, which hold it weakly.
#pragma once

#include <functional>
#include <gsl/pointers>
#include <memory>
#include <string>

#include "tavit/app/flows/FullDiskAccessCoordinator.h"
#include "tavit/app/shell/AppFlow.h"
#include "tavit/app/shell/AppState.h"
#include "tavit/app/shell/BuildInfo.h"
#include "tavit/app/ui/GatherLogsUtil.h"
#include "tavit/app/ui/TavitUtil.h"
#include "tavit/app/utils/InstallationCheck.h"
#include "tavit/app/utils/InstallationState.h"
#include "tavit/app/utils/PowerPointUtil.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/functional/RequiredFunction.h"
#include "tavit/log/Logger.h"

namespace tavit::app::flows {

class StandardFlow final : public shell::AppFlow, public std::enable_shared_from_this<StandardFlow> {
  public:
    // What every run needs. The executors are references, the menu's utils non-null owners and the
    // functions required: leaving one out does not compile, and an empty function is refused.
    struct Dependencies {
        platform::async::Executor& main;
        platform::async::AsyncScope& scope;
        // The window's texts in the user's language.
        ui::Texts texts;
        FullDiskAccessCoordinator::Environment fullDiskAccess;
        // The support pages and the log gathering of the menu.
        gsl::not_null<std::shared_ptr<ui::TavitUtil>> tavitUtil;
        gsl::not_null<std::shared_ptr<ui::GatherLogsUtil>> gatherLogsUtil;
        // The quick state from the recorded version, and the full check of the installation.
        platform::RequiredFunction<utils::InstallationState(const std::string& marketingVersion)>
            quickInstallationState;
        platform::RequiredFunction<platform::async::Task<utils::CheckOutcome>(std::string marketingVersion,
                                                                              std::string addinCodeIdentity)>
            checkInstallationState;
        // Downloads the onboarding presentation with the flow's global API client and opens it in PowerPoint.
        platform::RequiredFunction<
            platform::async::Task<platform::Result<void, utils::OpenPresentationError>>()>
            openOnboardingPresentation;
        // The child flows, made with the flow's `permissionsGranted` at that moment.
        platform::RequiredFunction<std::shared_ptr<shell::AppFlow>(bool permissionsGranted)> makeInstallFlow;
        platform::RequiredFunction<std::shared_ptr<shell::AppFlow>(bool permissionsGranted)>
            makeUninstallFlow;
        // Deletes the app's log files older than the days; the count deleted, -1 when the folder cannot be
        // listed.
        platform::RequiredFunction<int(int days)> cleanOldLogFiles;
    };

    // What the app may leave out; what each absence means is settled once, when the flow is made.
    struct Optional {
        // Empty: no profile disables the add-in.
        std::function<bool()> isAddinDisabled = {};
        // Ends the app from a task of its own ("Close"). Empty: the app stays.
        std::function<platform::async::Task<void>()> quitApp = {};
        // Null: no tracing.
        std::shared_ptr<platform::crash::CrashReporter> crashReporter = {};
    };

    static constexpr int kLogRetentionDays = 21;

    static std::shared_ptr<StandardFlow> make(
        gsl::not_null<std::shared_ptr<shell::AppState>> appState, shell::BuildInfo buildInfo,
        Dependencies dependencies, Optional optional,
        platform::log::Logger log = platform::log::Logger("StandardFlow"),
        platform::log::Logger coordinatorLog = platform::log::Logger("FullDiskAccessCoordinator"));

    platform::async::Task<void> start() override;
    void showMainMenu();
    platform::async::Task<void> checkInstallation();
    platform::async::Task<void> continueCheckInstallation();
    FullDiskAccessCoordinator::Configuration fullDiskAccessConfiguration();
    platform::async::Task<void> startInstallFlow();
    platform::async::Task<void> startUninstallFlow();
    platform::async::Task<void> openOnboardingPresentation();
    void openDisabledAddinHelp();
    platform::async::Task<bool> cleanOldLogFiles();

    void showAddinDisabled();
    void showCheckFinished();
    void showPowerPointNotInstalled(const std::string& details);
    void showCheckFailed(const std::string& details);
    void showPermissionDenied();

    bool permissionsGranted() const { return permissionsGranted_; }
    const std::shared_ptr<shell::AppFlow>& childFlow() const { return childFlow_; }

    struct ConstructionKey {
      private:
        friend class StandardFlow;
        ConstructionKey() = default;
    };
    StandardFlow(ConstructionKey, gsl::not_null<std::shared_ptr<shell::AppState>> appState,
                 shell::BuildInfo buildInfo, Dependencies dependencies, Optional optional,
                 platform::log::Logger log, platform::log::Logger coordinatorLog);

  private:
    // A button whose action runs `member` on the flow while it exists.
    shell::ActionButton button(const std::string& title, shell::AppButtonStyle style,
                               std::optional<std::string> loadingTitle,
                               platform::async::Task<void> (StandardFlow::*member)());
    shell::ActionButton goBackButton();
    shell::ActionButton quitButton(const std::string& title) const;
    void finishCurrentSpan() const;

    static platform::async::Task<void> runMember(std::weak_ptr<StandardFlow> flow,
                                                 platform::async::Task<void> (StandardFlow::*member)());
    static platform::async::Task<void> resumeAfterAccess(std::weak_ptr<StandardFlow> flow);
    static platform::async::Task<void> goBack(std::weak_ptr<StandardFlow> flow);
    static platform::async::Task<void> openHelp(std::weak_ptr<StandardFlow> flow);
    static platform::async::Task<int> cleanLogs(platform::RequiredFunction<int(int)> clean);

    platform::log::Logger log_;
    gsl::not_null<std::shared_ptr<shell::AppState>> appState_;
    shell::BuildInfo buildInfo_;
    Dependencies deps_;
    Optional optional_;
    std::shared_ptr<FullDiskAccessCoordinator> fullDiskAccessCoordinator_;
    std::shared_ptr<shell::AppFlow> childFlow_;
    bool permissionsGranted_ = false;
};

}  // namespace tavit::app::flows
