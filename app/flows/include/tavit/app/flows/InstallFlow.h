// The flow that installs the add-in into PowerPoint, or updates, repairs, reinstalls or downgrades it: it
// makes sure of Full Disk Access, checks what is installed, asks before a repair or a downgrade, and then
// runs the installation steps in order (PowerPoint closed, add-in folder, package from the service,
// library from the bundle, registration, remembered version, disk image ejected) and ends on a finished
// screen. A step that fails shows its own screen and ends the run; nothing is rolled back. Screens can
// start the installation again ("Try again", PowerPoint quitting); every run keeps the state found by
// the check, which decides the final screen and the telemetry event.
//
// Everything runs on the main executor. The confirmations and the Full Disk Access actions hold the flow
// weakly; the actions of the installation's own screens and the PowerPoint watch hold it.
#pragma once

#include <filesystem>
#include <functional>
#include <gsl/pointers>
#include <memory>
#include <optional>
#include <string>

#include "tavit/app/flows/FullDiskAccessCoordinator.h"
#include "tavit/app/flows/PowerPointWatch.h"
#include "tavit/app/services/TavitGlobalApiClient.h"
#include "tavit/app/shell/AppFlow.h"
#include "tavit/app/shell/AppSettings.h"
#include "tavit/app/shell/AppState.h"
#include "tavit/app/shell/BuildInfo.h"
#include "tavit/app/utils/InstallationCheck.h"
#include "tavit/app/utils/InstallationState.h"
#include "tavit/app/utils/PowerPointUtil.h"
#include "tavit/async/Task.h"
#include "tavit/common/officeregistry/OfficeRegistry.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/files/FileManager.h"
#include "tavit/log/Logger.h"
#include "tavit/url/Url.h"
#include "tavit/volumes/Volumes.h"
#include "tavit/workspace/Applications.h"

namespace tavit::app::flows {

class InstallFlow final : public shell::AppFlow, public std::enable_shared_from_this<InstallFlow> {
  public:
    // What every installation needs. The services are references and the Full Disk Access environment
    // holds the executors by reference: leaving one out does not compile.
    struct Dependencies {
        const utils::InstallationCheck& installationCheck;
        shell::AppSettings& settings;
        platform::files::FileManager& fileManager;
        const platform::workspace::Applications& applications;
        const utils::PowerPointUtil& powerPointUtil;
        platform::volumes::Volumes& volumes;
        common::officeregistry::OfficeRegistry registry;
        // The window's texts in the user's language.
        ui::Texts texts;
        // The coordinator's environment; its main executor, clock and scope are the flow's too.
        FullDiskAccessCoordinator::Environment fullDiskAccess;
        // OfficeContainer's add-in folder, installed package and installed library.
        std::filesystem::path addinFolder;
        std::filesystem::path installedPackage;
        std::filesystem::path installedLibrary;
        // OfficeContainer's folder of the library's web-process extension, beside the library.
        std::filesystem::path installedWebExtensions;
        // OfficeContainer's staged update of the library, which the installation removes with what an
        // interrupted update left in the add-in folder.
        std::filesystem::path stagedAddinUpdate;
        // The app bundle's resources, which hold "libTavitAddin.dylib" and its "WebExtensions" folder.
        std::filesystem::path bundleResources;
        // The user's home folder, as the service is told it.
        std::filesystem::path homeDirectory;
        // Origin of the public web site ("https://<host>"), home of the support pages.
        std::string publicSite;
    };

    // What the app may leave out; what each absence means is settled once, when the flow is made.
    struct Optional {
        // Empty: no profile disables the add-in.
        std::function<bool()> isAddinDisabled = {};
        // Empty: the help page is not opened.
        std::function<bool(const platform::url::Url&)> openUrl = {};
        // Ends the app from a task of its own (the window's "Close"). Empty: the app stays.
        std::function<platform::async::Task<void>()> quitApp = {};
        // Ends it at once (after the onboarding or the help page opened). Empty: the app stays.
        std::function<void()> terminate = {};
        // Null: no tracing.
        std::shared_ptr<platform::crash::CrashReporter> crashReporter = {};
    };

    static constexpr const char* kLibraryResource = "libTavitAddin.dylib";
    // What the library needs at run time, installed beside it with it: the folder of its web-process
    // extension.
    static constexpr const char* kLibraryWebExtensionsResource = "WebExtensions";
    static constexpr const char* kPowerPointBundleIdentifier = "com.microsoft.Powerpoint";
    static constexpr const char* kDisabledAddinHelpPath = "/support/tfm/001-disabled-addin";
    static constexpr const char* kTavitVolumeName = "Tavit";
    // The package is stored here first and takes its place only once its identity is the app's.
    static constexpr const char* kPackageDownloadSuffix = ".download";

    static std::shared_ptr<InstallFlow> make(
        gsl::not_null<std::shared_ptr<shell::AppState>> appState, shell::BuildInfo buildInfo,
        std::string computerId, services::TavitGlobalApiClient globalApi,
        gsl::not_null<std::shared_ptr<common::telemetry::TelemetryClient>> telemetry, bool permissionsGranted,
        Dependencies dependencies, Optional optional,
        platform::log::Logger log = platform::log::Logger("InstallFlow"));

    platform::async::Task<void> start() override;

    FullDiskAccessCoordinator::Configuration fullDiskAccessConfiguration();
    platform::async::Task<void> continueInstallation();
    void showPowerPointNotInstalled(const std::string& details);
    void showPermissionDenied();

    platform::async::Task<void> install();
    bool checkPowerPointIsNotRunning();
    bool createAddinFolder();
    platform::async::Task<bool> downloadAddin();
    bool copyDylib();
    bool registerAddin();
    bool storeInstalledVersionToAppUserDefaults();
    platform::async::Task<bool> unmountTavitVolume();
    void finish();
    platform::async::Task<bool> openOnboardingPresentation();
    void showInstallationFailed(const std::string& details);
    void showOnboardingFailed(const std::string& details);
    void openDisabledAddinHelp();

    const std::optional<utils::InstallationState>& initialInstallationState() const {
        return initialInstallationState_;
    }
    const std::shared_ptr<FullDiskAccessCoordinator>& fullDiskAccessCoordinator() const {
        return fullDiskAccessCoordinator_;
    }

    // Why an installation step failed.
    struct StepFailure;

    struct ConstructionKey {
      private:
        friend class InstallFlow;
        ConstructionKey() = default;
    };
    InstallFlow(ConstructionKey, gsl::not_null<std::shared_ptr<shell::AppState>> appState,
                shell::BuildInfo buildInfo, std::string computerId, services::TavitGlobalApiClient globalApi,
                gsl::not_null<std::shared_ptr<common::telemetry::TelemetryClient>> telemetry,
                bool permissionsGranted, Dependencies dependencies, Optional optional,
                platform::log::Logger log);

  private:
    platform::crash::Span startStep(const char* operation, const char* description) const;
    void finishCurrentSpan(const std::string& status = "ok") const;
    void applyPermissionFallback();
    // The step's permission path: on systems that know Full Disk Access, a refused write hands over to
    // it. True when it did.
    bool handledAsPermissionProblem(const StepFailure& failure, const char* warning,
                                    const platform::crash::Span& span);
    // A failed step: the permission path, else the failure's screen and log line ("<text> ERROR=...").
    // False, for the step to return.
    bool stepFailed(const platform::crash::Span& span, const StepFailure& failure, const char* revokedWarning,
                    const char* text, platform::log::Level level);
    shell::ActionButton closeButton();

    static platform::async::Task<void> runInstall(std::weak_ptr<InstallFlow> flow);
    static platform::async::Task<void> confirmedAction(std::weak_ptr<InstallFlow> flow, std::string logLine);
    static platform::async::Task<void> accessGranted(std::weak_ptr<InstallFlow> flow,
                                                     shell::AppSettings* settings);
    static Optional withDefaults(Optional optional);
    static platform::async::Task<void> openOnboardingAction(std::weak_ptr<InstallFlow> flow);
    static platform::async::Task<void> learnMoreAction(std::weak_ptr<InstallFlow> flow);

    platform::log::Logger log_;
    gsl::not_null<std::shared_ptr<shell::AppState>> appState_;
    shell::BuildInfo buildInfo_;
    std::string computerId_;
    services::TavitGlobalApiClient globalApi_;
    gsl::not_null<std::shared_ptr<common::telemetry::TelemetryClient>> telemetry_;
    bool permissionsGranted_;
    Dependencies deps_;
    Optional optional_;
    std::shared_ptr<FullDiskAccessCoordinator> fullDiskAccessCoordinator_;
    std::optional<utils::InstallationState> initialInstallationState_;
};

}  // namespace tavit::app::flows
