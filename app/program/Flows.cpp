#include "Flows.h"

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
    options.background = &background;
    return options;
}

std::shared_ptr<ui::GatherLogsUtil> makeGatherLogsUtil(
    platform::async::Runtime& runtime, const common::officeregistry::OfficeContainer& container,
    std::shared_ptr<platform::webview::SavePanel> savePanel) {
    ui::GatherLogsUtil::Dependencies deps;
    deps.main = &runtime.main();
    deps.utility = &runtime.utility();
    deps.scope = &runtime.scope();
    deps.savePanel = std::move(savePanel);
    deps.appLogsDirectory = container.appLogsDirectoryURL();
    deps.addinLogsDirectory = container.addinLogsDirectoryURL();
    return ui::GatherLogsUtil::make(std::move(deps));
}

platform::async::Task<platform::Result<void, utils::OpenPresentationError>> openOnboarding(
    const utils::PowerPointUtil* powerPointUtil, services::TavitGlobalApiClient client) {
    co_return co_await powerPointUtil->openOnboardingPresentation(std::move(client));
}

}  // namespace

AppFlows::AppFlows(Services services)
    : services_(std::move(services)),
      defaults_(services_.settings->defaults()),
      container_(services_.locations.home(), services_.locations.applications()),
      installationCheck_(utils::InstallationCheck::Options{
          .registry = registryOf(container_),
          .installedLibraryPath = container_.installedLibraryURL(),
          .installedWebExtensionPath = container_.installedWebExtensionURL(),
          .installedAppPath = container_.installedAppURL(),
          .appDefaults = defaults_,
          .background = &services_.runtime->background()}),
      applications_(platform::workspace::Applications::installed_in(services_.locations.applications())),
      powerPointUtil_(applications_, services_.runtime->background(), services_.runtime->clock(),
                      services_.locations.temporary()),
      volumes_(volumesOptions(services_.locations, services_.runtime->background())),
      workspace_(std::make_shared<platform::workspace::SystemWorkspace>()),
      tavitUtil_(std::make_shared<ui::TavitUtil>(services_.endpoints.publicSite, workspace_)),
      gatherLogsUtil_(makeGatherLogsUtil(*services_.runtime, container_, services_.savePanel)) {}

std::shared_ptr<shell::AppFlow> AppFlows::make(const shell::FlowContext& context) {
    switch (context.runType) {
        case shell::RunType::preInstall:
            return makePreInstallFlow(context);
        case shell::RunType::install:
            return makeInstallFlow(context, false);
        case shell::RunType::standard:
            return makeStandardFlow(context);
        case shell::RunType::uninstall:
            return makeUninstallFlow(context, false);
    }
    return nullptr;
}

services::TavitGlobalApiClient AppFlows::globalApiClient(const shell::FlowContext& context) const {
    services::TavitGlobalApiClient::HttpHeaders headers(context.serviceHeaders.begin(),
                                                        context.serviceHeaders.end());
    return services::TavitGlobalApiClient(std::move(headers), *services_.session, context.globalApiBaseUrl);
}

std::shared_ptr<shell::AppFlow> AppFlows::makePreInstallFlow(const shell::FlowContext& context) {
    flows::PreInstallFlow::Dependencies deps;
    deps.sourceAppPath = services_.bundlePath;
    deps.installedAppPath = container_.installedAppURL();
    deps.isSameAppVersionInstalled = [this](const std::string& marketingVersion) {
        return installationCheck_.isSameAppVersionInstalled(marketingVersion);
    };
    deps.isPowerPointInstalled = [this] { return powerPointUtil_.isPowerPointInstalled(); };
    deps.fileManager = &platform::files::FileManager::default_manager();
    deps.authorization = &authorization_;
    deps.openInstalledApp = shell::openInstalledApp;
    deps.quitApp = shell::quitApp;
    deps.main = &services_.runtime->main();
    deps.scope = &services_.runtime->scope();
    deps.crashReporter = services_.crashReporter;
    return std::make_shared<flows::PreInstallFlow>(context.appState, context.buildInfo, std::move(deps));
}

std::shared_ptr<shell::AppFlow> AppFlows::makeInstallFlow(const shell::FlowContext& context,
                                                          bool permissionsGranted) {
    flows::InstallFlow::Dependencies deps;
    deps.addinFolder = container_.addinFolderURL();
    deps.installedPackage = container_.installedPpamURL();
    deps.installedLibrary = container_.installedLibraryURL();
    deps.installedWebExtensions = container_.installedWebExtensionsURL();
    deps.bundleResources = services_.bundlePath / "Contents" / "Resources";
    deps.homeDirectory = services_.locations.home();
    deps.installationCheck = &installationCheck_;
    deps.registry = registryOf(container_);
    deps.settings = services_.settings;
    deps.fileManager = &platform::files::FileManager::default_manager();
    deps.applications = &applications_;
    deps.powerPointUtil = &powerPointUtil_;
    deps.volumes = &volumes_;
    deps.isAddinDisabled = [] { return utils::ProfilesPoliciesUtil::isAddinDisabled(); };
    deps.openUrl = [workspace = workspace_](const platform::url::Url& url) {
        return workspace->open_url(url);
    };
    deps.publicSite = services_.endpoints.publicSite;
    deps.quitApp = shell::quitApp;
    deps.terminate = [] {
        if (shell::Application* application = shell::Application::shared())
            application->terminate();
    };
    deps.fullDiskAccess = flows::FullDiskAccessCoordinator::Environment::standard(
        *services_.runtime, services_.locations, services_.systemInfo, *workspace_);
    deps.crashReporter = services_.crashReporter;
    return flows::InstallFlow::make(context.appState, context.buildInfo, context.computerId,
                                    globalApiClient(context), context.telemetryClient, permissionsGranted,
                                    std::move(deps));
}

std::shared_ptr<shell::AppFlow> AppFlows::makeStandardFlow(const shell::FlowContext& context) {
    flows::StandardFlow::Dependencies deps;
    deps.quickInstallationState = [this](const std::string& marketingVersion) {
        return installationCheck_.quickInstallationState(marketingVersion);
    };
    deps.checkInstallationState = [this](std::string marketingVersion, std::string addinCodeIdentity) {
        return installationCheck_.checkInstallationState(std::move(marketingVersion),
                                                         std::move(addinCodeIdentity));
    };
    deps.isAddinDisabled = [] { return utils::ProfilesPoliciesUtil::isAddinDisabled(); };
    deps.operatingSystemVersion = [systemInfo = services_.systemInfo] { return systemInfo.os_version(); };
    deps.openOnboardingPresentation = [this, client = globalApiClient(context)] {
        return openOnboarding(&powerPointUtil_, client);
    };
    deps.tavitUtil = tavitUtil_;
    deps.gatherLogsUtil = gatherLogsUtil_;
    // The child flows take the context as it was at the start; the delegate's context does not outlive it.
    deps.makeInstallFlow = [this, context](bool permissionsGranted) {
        return makeInstallFlow(context, permissionsGranted);
    };
    deps.makeUninstallFlow = [this, context](bool permissionsGranted) {
        return makeUninstallFlow(context, permissionsGranted);
    };
    deps.cleanOldLogFiles = [](int days) {
        return common::logging::LoggingSetup::cleanOldLogFiles(common::logmeta::Component::app, days);
    };
    deps.fullDiskAccess = flows::FullDiskAccessCoordinator::Environment::standard(
        *services_.runtime, services_.locations, services_.systemInfo, *workspace_);
    deps.quitApp = shell::quitApp;
    deps.main = &services_.runtime->main();
    deps.scope = &services_.runtime->scope();
    deps.crashReporter = services_.crashReporter;
    return flows::StandardFlow::make(context.appState, context.buildInfo, std::move(deps));
}

std::shared_ptr<shell::AppFlow> AppFlows::makeUninstallFlow(const shell::FlowContext& context,
                                                            bool permissionsGranted) {
    flows::UninstallFlow::Dependencies deps;
    deps.isPowerPointRunning = [this] {
        return !applications_.running_applications(flows::UninstallFlow::kPowerPointBundleIdentifier).empty();
    };
    deps.closePowerPoint = [this](bool forcibly, std::int64_t timeoutMs) {
        return powerPointUtil_.closeAll(forcibly, timeoutMs);
    };
    deps.unregisterAddin = [this] { registryOf(container_).unregisterAddin(); };
    deps.addinFolder = container_.addinFolderURL();
    deps.appBundle = services_.bundlePath;
    deps.fileManager = &platform::files::FileManager::default_manager();
    deps.settings = &defaults_;
    deps.operatingSystemVersion = [systemInfo = services_.systemInfo] { return systemInfo.os_version(); };
    deps.fullDiskAccess = flows::FullDiskAccessCoordinator::Environment::standard(
        *services_.runtime, services_.locations, services_.systemInfo, *workspace_);
    deps.quitApp = shell::quitApp;
    deps.main = &services_.runtime->main();
    deps.scope = &services_.runtime->scope();
    deps.clock = &services_.runtime->clock();
    deps.crashReporter = services_.crashReporter;
    return flows::UninstallFlow::make(context.appState, context.telemetryClient, permissionsGranted,
                                      std::move(deps));
}

}  // namespace tavit::app::program
