// The flows of the app's run types over the process's own services: Office's container and registration
// database, the installed applications, the mounted volumes, the desktop's workspace, the administrator's
// authorization, the runtime, the HTTP session and the crash reporter. One per process, made before the
// launch and living as long as the delegate, since every flow it makes borrows its parts.
#pragma once

#include <filesystem>
#include <gsl/pointers>
#include <memory>

#include "tavit/app/authorization/Authorization.h"
#include "tavit/app/flows/FullDiskAccessCoordinator.h"
#include "tavit/app/shell/AppDelegate.h"
#include "tavit/app/shell/AppFlow.h"
#include "tavit/app/shell/AppSettings.h"
#include "tavit/app/shell/Application.h"
#include "tavit/app/ui/GatherLogsUtil.h"
#include "tavit/app/ui/TavitUtil.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/app/utils/InstallationCheck.h"
#include "tavit/app/utils/PowerPointUtil.h"
#include "tavit/async/Runtime.h"
#include "tavit/common/endpoints/ServiceEndpoints.h"
#include "tavit/common/officeregistry/OfficeContainer.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/files/FileManager.h"
#include "tavit/http/Session.h"
#include "tavit/settings/UserDefaults.h"
#include "tavit/system/Locations.h"
#include "tavit/system/SystemInfo.h"
#include "tavit/volumes/Volumes.h"
#include "tavit/webview/FilePanels.h"
#include "tavit/workspace/Applications.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::app::program {

class AppFlows {
  public:
    // The process's services: references and non-null owners, so that leaving one out does not compile;
    // only the crash reporter may be absent.
    struct Services {
        shell::AppSettings& settings;
        platform::async::Runtime& runtime;
        const platform::http::Session& session;
        // Ends the app: at once after the onboarding or the help page opened, or through its close buttons.
        shell::Application& application;
        // Where "Get logs" asks for the archive's location.
        gsl::not_null<std::shared_ptr<platform::webview::SavePanel>> savePanel;
        // The running bundle.
        std::filesystem::path bundlePath;
        platform::system::Locations locations;
        common::endpoints::ServiceEndpoints endpoints;
        platform::system::SystemInfo systemInfo;
        // The window's texts in the user's language.
        ui::Texts texts;
        // Null: no tracing.
        std::shared_ptr<platform::crash::CrashReporter> crashReporter = {};
    };

    explicit AppFlows(Services services);
    AppFlows(const AppFlows&) = delete;
    AppFlows& operator=(const AppFlows&) = delete;

    // The support pages' opener, which the window's views use too.
    const std::shared_ptr<ui::TavitUtil>& tavitUtil() const { return tavitUtil_; }
    const std::shared_ptr<ui::GatherLogsUtil>& gatherLogsUtil() const { return gatherLogsUtil_; }

    // The flow of the context's run type, as AppDelegate::Required::makeFlow.
    std::shared_ptr<shell::AppFlow> make(const shell::FlowContext& context);

  private:
    std::shared_ptr<shell::AppFlow> makePreInstallFlow(const shell::FlowContext& context);
    std::shared_ptr<shell::AppFlow> makeInstallFlow(const shell::FlowContext& context,
                                                    bool permissionsGranted);
    std::shared_ptr<shell::AppFlow> makeStandardFlow(const shell::FlowContext& context);
    std::shared_ptr<shell::AppFlow> makeUninstallFlow(const shell::FlowContext& context,
                                                      bool permissionsGranted);
    // The process's own, for each flow's Full Disk Access coordinator.
    flows::FullDiskAccessCoordinator::Environment fullDiskAccess() const;
    // Ends the app through the process's application, for the flows' close buttons.
    std::function<platform::async::Task<void>()> quitAction() const;
    // Every flow that talks to the service gets a client of its own.
    services::TavitGlobalApiClient globalApiClient(const shell::FlowContext& context) const;

    Services services_;
    platform::settings::UserDefaults defaults_;
    common::officeregistry::OfficeContainer container_;
    utils::InstallationCheck installationCheck_;
    platform::workspace::Applications applications_;
    utils::PowerPointUtil powerPointUtil_;
    platform::volumes::MountTableVolumes volumes_;
    std::shared_ptr<platform::workspace::Workspace> workspace_;
    authorization::PkexecAuthorization authorization_;
    // The real file system, for the flows' file steps.
    platform::files::FileManager files_;
    std::shared_ptr<ui::TavitUtil> tavitUtil_;
    std::shared_ptr<ui::GatherLogsUtil> gatherLogsUtil_;
};

}  // namespace tavit::app::program
