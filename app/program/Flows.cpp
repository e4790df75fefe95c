/*
 * Wires the app's flows to the services of the process. The public entry picks a builder by run
 * type; the builder fills the flow's dependency struct with services, paths from the container and
 * small lambdas, then hands it to the flow's constructor or factory. The install and uninstall
 * builders have a second way in: the standard flow receives lambdas that call them later, with the
 * permissionsGranted value it passes. Many of the lambdas hold the AppFlows pointer and work on
 * its members, so they must not be called after it is gone.
 */
#include "Flows.h"

#include <chrono>
#include <optional>
#include <utility>

#include "tavit/app/flows/FullDiskAccessCoordinator.h"
#include "tavit/app/flows/InstallFlow.h"
#include "tavit/app/flows/PreInstallFlow.h"
#include "tavit/app/flows/StandardFlow.h"
#include "tavit/app/flows/UninstallFlow.h"
#include "tavit/app/shell/Application.h"
#include "tavit/app/shell/RunType.h"
#include "tavit/app/utils/ProfilesPoliciesUtil.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/common/officeregistry/OfficeRegistry.h"
#include "tavit/files/FileManager.h"
#include "tavit/log/Logger.h"

namespace tavit::app::program {
namespace {

// Makes a new registry from the container's two paths at each call. The installation check, the
// install flow and each unregistering of the add-in get their own, so they share the database
// file's path and not an object.
common::officeregistry::OfficeRegistry registryOf(const common::officeregistry::OfficeContainer& container) {
    common::officeregistry::OfficeRegistry::Options options;
    options.databasePath = container.registrationDatabaseURL();
    options.installedPpamPath = container.installedPpamURL();
    return common::officeregistry::OfficeRegistry(std::move(options),
                                                  platform::log::Logger("OfficeRegistry"));
}

platform::volumes::MountTableVolumes::Options volumesOptions(const platform::system::Locations& locations,
                                                             platform::async::Executor& background) {
    platform::volumes::MountTableVolumes::Options options;
    options.volumes_root = locations.volumes();
    // Only the address is stored, so the executor has to outlive the volumes made from these
    // options.
    options.background = &background;
    return options;
}

std::shared_ptr<ui::GatherLogsUtil> makeGatherLogsUtil(
    platform::async::Runtime& runtime, const common::officeregistry::OfficeContainer& container,
    std::shared_ptr<platform::webview::SavePanel> savePanel) {
    // The clock is passed as a function, so the time is taken when the utility asks for it and not
    // when it is built.
    return ui::GatherLogsUtil::make({.main = runtime.main(),
                                     .utility = runtime.utility(),
                                     .scope = runtime.scope(),
                                     .savePanel = std::move(savePanel),
                                     .appLogsDirectory = container.appLogsDirectoryURL(),
                                     .addinLogsDirectory = container.addinLogsDirectoryURL(),
                                     .now = [] { return std::chrono::system_clock::now(); }},
                                    {});
}

// A free coroutine taking its arguments by value: they are copied or moved into the coroutine's
// frame, so the client lives as long as the task. Were the calling lambda itself the coroutine,
// its captures would stay in the lambda object and could be gone when the task resumes. The
// pointer is not owned and must stay valid until the task ends.
platform::async::Task<platform::Result<void, utils::OpenPresentationError>> openOnboarding(
    const utils::PowerPointUtil* powerPointUtil, services::TavitGlobalApiClient client) {
    co_return co_await powerPointUtil->openOnboardingPresentation(std::move(client));
}

}  // namespace

// Members are initialized in the order the class declares them, and later ones read earlier ones.
// services_ comes first, and the rest read it because the parameter has been moved from;
// container_ must exist before the installation check takes its paths, and workspace_ before
// tavitUtil_ shares it. Reordering the declarations in the class can therefore break this
// constructor.
AppFlows::AppFlows(Services services)
    : services_(std::move(services)),
      defaults_(services_.settings.defaults()),
      container_(services_.locations.home(), services_.locations.applications()),
      installationCheck_(utils::InstallationCheck::Options{
          .registry = registryOf(container_),
          .installedLibraryPath = container_.installedLibraryURL(),
          .installedWebExtensionPath = container_.installedWebExtensionURL(),
          .installedAppPath = container_.installedAppURL(),
          .appDefaults = defaults_,
          .background = services_.runtime.background()}),
      applications_(platform::workspace::Applications::installed_in(services_.locations.applications())),
      powerPointUtil_(applications_, services_.runtime.background(), services_.runtime.clock(),
                      services_.locations.temporary()),
      volumes_(volumesOptions(services_.locations, services_.runtime.background())),
      workspace_(std::make_shared<platform::workspace::SystemWorkspace>()),
      tavitUtil_(std::make_shared<ui::TavitUtil>(services_.endpoints.publicSite, workspace_)),
      gatherLogsUtil_(makeGatherLogsUtil(services_.runtime, container_, services_.savePanel)) {}

std::shared_ptr<shell::AppFlow> AppFlows::make(const shell::FlowContext& context) {
    switch (context.runType) {
        case shell::RunType::preInstall:
            return makePreInstallFlow(context);
        case shell::RunType::install:
            // A flow started directly by run type begins with permissionsGranted false; a
            // different value can come only through the standard flow's lambdas.
            return makeInstallFlow(context, false);
        case shell::RunType::standard:
            return makeStandardFlow(context);
        case shell::RunType::uninstall:
            return makeUninstallFlow(context, false);
    }
    // Reached only when runType holds a value outside the four cases; the caller then gets a null
    // flow.
    return nullptr;
}

std::function<platform::async::Task<void>()> AppFlows::quitAction() const {
    // Captures the application's address and not this, so the action depends on the process's
    // application alone and stays usable without the AppFlows object.
    return [application = &services_.application] { return shell::quitApp(*application); };
}

services::TavitGlobalApiClient AppFlows::globalApiClient(const shell::FlowContext& context) const {
    // Copies the headers out of the context, so the client does not depend on the context's own
    // container.
    services::TavitGlobalApiClient::HttpHeaders headers(context.serviceHeaders.begin(),
                                                        context.serviceHeaders.end());
    return services::TavitGlobalApiClient(std::move(headers), services_.session, context.globalApiBaseUrl);
}

std::shared_ptr<shell::AppFlow> AppFlows::makePreInstallFlow(const shell::FlowContext& context) {
    // sourceAppPath is the bundle now running and installedAppPath the place the container names
    // for the installed app. The version and PowerPoint checks are passed as lambdas, so they run
    // when the flow asks and not while it is being built.
    flows::PreInstallFlow::Dependencies deps{
        .main = services_.runtime.main(),
        .scope = services_.runtime.scope(),
        .fileManager = files_,
        .authorization = authorization_,
        .texts = services_.texts,
        .sourceAppPath = services_.bundlePath,
        .installedAppPath = container_.installedAppURL(),
        .isSameAppVersionInstalled =
            [this](const std::string& marketingVersion) {
                return installationCheck_.isSameAppVersionInstalled(marketingVersion);
            },
        .isPowerPointInstalled = [this] { return powerPointUtil_.isPowerPointInstalled(); },
        .openInstalledApp = shell::openInstalledApp};
    return std::make_shared<flows::PreInstallFlow>(
        context.appState, context.buildInfo, std::move(deps),
        flows::PreInstallFlow::Optional{.quitApp = quitAction(), .crashReporter = services_.crashReporter});
}

flows::FullDiskAccessCoordinator::Environment AppFlows::fullDiskAccess() const {
    // Built anew for each flow that needs it; the pre-install flow is given none.
    return flows::FullDiskAccessCoordinator::Environment::standard(
        services_.runtime, services_.locations, services_.systemInfo, *workspace_, services_.texts);
}

std::shared_ptr<shell::AppFlow> AppFlows::makeInstallFlow(const shell::FlowContext& context,
                                                          bool permissionsGranted) {
    // The bundle's resources are found below the running bundle: /tmp/A.app gives
    // /tmp/A.app/Contents/Resources. The installed paths come from the container instead, so
    // source and destination stay separate.
    flows::InstallFlow::Dependencies deps{.installationCheck = installationCheck_,
                                          .settings = services_.settings,
                                          .fileManager = files_,
                                          .applications = applications_,
                                          .powerPointUtil = powerPointUtil_,
                                          .volumes = volumes_,
                                          .registry = registryOf(container_),
                                          .texts = services_.texts,
                                          .fullDiskAccess = fullDiskAccess(),
                                          .addinFolder = container_.addinFolderURL(),
                                          .installedPackage = container_.installedPpamURL(),
                                          .installedLibrary = container_.installedLibraryURL(),
                                          .installedWebExtensions = container_.installedWebExtensionsURL(),
                                          .stagedAddinUpdate = container_.stagedAddinUpdateURL(),
                                          .bundleResources = services_.bundlePath / "Contents" / "Resources",
                                          .homeDirectory = services_.locations.home(),
                                          .publicSite = services_.endpoints.publicSite};
    // openUrl holds its own share of the workspace, which keeps it alive for as long as the lambda
    // exists. quitApp returns a task to be awaited, while terminate calls the application
    // directly.
    flows::InstallFlow::Optional optional{
        .isAddinDisabled = [] { return utils::ProfilesPoliciesUtil::isAddinDisabled(); },
        .openUrl = [workspace =
                        workspace_](const platform::url::Url& url) { return workspace->open_url(url); },
        .quitApp = quitAction(),
        .terminate = [application = &services_.application] { application->terminate(); },
        .crashReporter = services_.crashReporter};
    return flows::InstallFlow::make(context.appState, context.buildInfo, context.computerId,
                                    globalApiClient(context), context.telemetryClient, permissionsGranted,
                                    std::move(deps), std::move(optional));
}

std::shared_ptr<shell::AppFlow> AppFlows::makeStandardFlow(const shell::FlowContext& context) {
    // The onboarding client is built once, here, and each opening passes a copy of it. The two
    // child flow lambdas build a new flow at every call, and both hold a full copy of the context,
    // so later changes to the caller's context do not reach them.
    flows::StandardFlow::Dependencies deps{
        .main = services_.runtime.main(),
        .scope = services_.runtime.scope(),
        .texts = services_.texts,
        .fullDiskAccess = fullDiskAccess(),
        .tavitUtil = tavitUtil_,
        .gatherLogsUtil = gatherLogsUtil_,
        .quickInstallationState =
            [this](const std::string& marketingVersion) {
                return installationCheck_.quickInstallationState(marketingVersion);
            },
        .checkInstallationState =
            [this](std::string marketingVersion, std::string addinCodeIdentity) {
                // Both strings arrive by value and are moved on, so the check does not rely on the
                // caller's strings.
                return installationCheck_.checkInstallationState(std::move(marketingVersion),
                                                                 std::move(addinCodeIdentity));
            },
        .openOnboardingPresentation =
            [this, client = globalApiClient(context)] { return openOnboarding(&powerPointUtil_, client); },
        // The child flows take the context as it was at the start; the delegate's context does not outlive
        // it.
        .makeInstallFlow =
            [this, context](bool permissionsGranted) { return makeInstallFlow(context, permissionsGranted); },
        .makeUninstallFlow =
            [this, context](bool permissionsGranted) {
                return makeUninstallFlow(context, permissionsGranted);
            },
        .cleanOldLogFiles =
            [](int days) {
                // Limited to the app component's logs; the flow supplies the number of days.
                return common::logging::LoggingSetup::cleanOldLogFiles(common::logmeta::Component::app, days);
            }};
    return flows::StandardFlow::make(
        context.appState, context.buildInfo, std::move(deps),
        {.isAddinDisabled = [] { return utils::ProfilesPoliciesUtil::isAddinDisabled(); },
         .quitApp = quitAction(),
         .crashReporter = services_.crashReporter});
}

std::shared_ptr<shell::AppFlow> AppFlows::makeUninstallFlow(const shell::FlowContext& context,
                                                            bool permissionsGranted) {
    // This flow gets the UserDefaults taken from the settings at construction, where the install
    // flow gets the AppSettings object. unregisterAddin makes a registry for the one call and
    // drops it afterwards, so no registry is held while the flow waits.
    flows::UninstallFlow::Dependencies deps{
        .main = services_.runtime.main(),
        .scope = services_.runtime.scope(),
        .clock = services_.runtime.clock(),
        .fileManager = files_,
        .settings = defaults_,
        .texts = services_.texts,
        .fullDiskAccess = fullDiskAccess(),
        .isPowerPointRunning =
            [this] {
                // The running applications are queried at each call, so the flow can ask again
                // after trying to close PowerPoint.
                return !applications_.running_applications(flows::UninstallFlow::kPowerPointBundleIdentifier)
                            .empty();
            },
        .closePowerPoint =
            [this](bool forcibly, std::int64_t timeoutMs) {
                return powerPointUtil_.closeAll(forcibly, timeoutMs);
            },
        .unregisterAddin = [this] { registryOf(container_).unregisterAddin(); },
        .addinFolder = container_.addinFolderURL(),
        .stagedAddinUpdate = container_.stagedAddinUpdateURL(),
        .appBundle = services_.bundlePath};
    // Unlike the install flow, this one is handed no service client and no build information, only
    // the telemetry client from the context.
    return flows::UninstallFlow::make(context.appState, context.telemetryClient, permissionsGranted,
                                      std::move(deps),
                                      {.quitApp = quitAction(), .crashReporter = services_.crashReporter});
}

}  // namespace tavit::app::program
