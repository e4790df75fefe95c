// The flow of a launch from the disk image (or a translocated place): put the app into the Applications
// folder and hand over to that copy. When the same version is installed already, the copy is started in
// the standard run type; otherwise PowerPoint must be installed, the running bundle is copied (with the
// administrator's rights only when a plain copy fails), its quarantine attribute is cleared, and the copy
// is started in the install run type. This instance then quits.
//
// Everything runs on the main thread; the administrator's password request and the privileged commands
// block it, as the system's password dialog does.
#pragma once

#include <filesystem>
#include <functional>
#include <gsl/pointers>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "tavit/app/authorization/Authorization.h"
#include "tavit/app/shell/AppFlow.h"
#include "tavit/app/shell/AppState.h"
#include "tavit/app/shell/BuildInfo.h"
#include "tavit/app/shell/RunType.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/app/utils/InstallationState.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/files/FileManager.h"
#include "tavit/functional/RequiredFunction.h"
#include "tavit/log/Logger.h"

namespace tavit::app::flows {

class PreInstallFlow final : public shell::AppFlow {
  public:
    // What every run needs. The executors and the services are references and the functions required:
    // leaving one out does not compile, and an empty function is refused.
    struct Dependencies {
        // Where the quit task runs and who holds it.
        platform::async::Executor& main;
        platform::async::AsyncScope& scope;
        platform::files::FileManager& fileManager;
        authorization::Authorization& authorization;
        // The window's texts in the user's language.
        ui::Texts texts;
        // The running bundle, and the installed app's place ("<Applications>/Tavit.app").
        std::filesystem::path sourceAppPath;
        std::filesystem::path installedAppPath;
        // The same-version check of the bundle at installedAppPath.
        platform::RequiredFunction<utils::InstallationState(const std::string& marketingVersion)>
            isSameAppVersionInstalled;
        platform::RequiredFunction<bool()> isPowerPointInstalled;
        // Starts the bundle at the path as a new process with the run type (never through a shell).
        platform::RequiredFunction<platform::async::Task<void>(shell::RunType, std::filesystem::path)>
            openInstalledApp;
    };

    // What the app may leave out; what each absence means is settled once, when the flow is made.
    struct Optional {
        // Ends this instance. Empty: it stays.
        std::function<platform::async::Task<void>()> quitApp = {};
        // Null: no tracing.
        std::shared_ptr<platform::crash::CrashReporter> crashReporter = {};
        // Where the privileged commands are traced. Null: the standard output.
        std::ostream* trace = nullptr;
    };

    static constexpr const char* kQuarantineAttribute = "com.apple.quarantine";
    // The attribute's name as this platform's file system stores it: programs may set only "user." names.
    static constexpr const char* kQuarantineAttributeOnDisk = "user.com.apple.quarantine";
    static constexpr const char* kPrompt = "Tavit wants to install the add-in to PowerPoint.";

    PreInstallFlow(gsl::not_null<std::shared_ptr<shell::AppState>> appState, shell::BuildInfo buildInfo,
                   Dependencies dependencies, Optional optional);

    platform::async::Task<void> start() override;

    // The tools the administrator's authorization covers: the privileged shell, cp, rm and xattr.
    static std::set<std::string> privilegedTools();

    bool checkPowerPointIsInstalled();
    platform::async::Task<bool> copyApp();
    bool askForElevatedPrivileges();
    bool removeQuarantineAttribute();
    platform::async::Task<bool> openFromApps(shell::RunType runType);
    void showInstallationCannotStart(const std::string& details);

    const authorization::AuthorizationRef& adminAuthorization() const { return adminAuthorization_; }

  private:
    platform::crash::Span startStep(const char* operation, const char* description) const;
    void quitSoon();
    // Shows "Admin permission required" with "Continue" and continues once it is pressed.
    platform::async::Task<void> waitForContinue(std::string details);

    platform::log::Logger log_;
    gsl::not_null<std::shared_ptr<shell::AppState>> appState_;
    shell::BuildInfo buildInfo_;
    authorization::AuthorizationRef adminAuthorization_;
    Dependencies deps_;
    Optional optional_;
};

}  // namespace tavit::app::flows
