// Every sidebar of the PowerPoint process, in creation order, and what every one of them needs. The
// controller creates panes, looks them up in `taskPanes()` and drops them when their presentation is
// released. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/panes/TaskPane.h"
#include "tavit/addin/panes/TaskPaneConfig.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/addin/sidebar/SidebarModel.h"
#include "tavit/addin/sidebar/SidebarView.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/addin/webview/SidebarHostApiDelegate.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Executor.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/functional/RequiredFunction.h"
#include "tavit/log/Logger.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/system/Clocks.h"
#include "tavit/view/Controls.h"
#include "tavit/view/Pasteboard.h"
#include "tavit/view/Published.h"
#include "tavit/webview/FilePanels.h"
#include "tavit/webview/WebView.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::panes {

// What every pane's sidebar is made with: the page's host API (its delegates sit above this layer), the
// sidebar's model and its view with the page's web view. Every member is required: references, functions
// that may not be empty and values without a default, so that a part left out does not compile. Without
// the whole of it the panes have no delegate and no sidebar view (see TaskPaneManager).
struct TaskPaneServices {
    // The main loop, where the sidebars and their pages' calls run, and the scope that owns their tasks.
    platform::async::Executor& main;
    platform::async::AsyncScope& scope;
    // A continuous (steady) clock.
    platform::async::Clock& clock;
    // The clocks of the pages' load times and trace ids.
    const platform::system::Clocks& clocks;
    // Where the pages' bodies are read, off the main loop (a pool).
    platform::async::Executor& decoding;
    // Where the sign-in announces its changes, which the pages are told.
    platform::notifications::NotificationCenter& notifications;
    platform::view::Pasteboard& pasteboard;
    // The delegate that answers a pane's page.
    platform::RequiredFunction<std::shared_ptr<webview::SidebarHostApiDelegate>(
        platform::log::Logger log, const models::PresentationId& presentation,
        std::shared_ptr<services::TavitForMacOAuth2Client> authService)>
        makeHostApiDelegate;
    // The desktop's appearance, which the sidebars follow as it changes.
    platform::view::Published<sidebar::ColorScheme>& appearance;
    // The pointer shapes of a document window (by its hash), made for each pane shown in it; none: the
    // pointer keeps its shape.
    platform::RequiredFunction<std::shared_ptr<platform::view::CursorStack>(std::int64_t window)>
        makeCursorStack;
    // A new web view in no window yet, and the view that shows such a web view in a view tree.
    platform::RequiredFunction<std::shared_ptr<platform::webview::WebView>()> makeWebView;
    platform::RequiredFunction<std::shared_ptr<platform::view::View>(
        const std::shared_ptr<platform::webview::WebView>&)>
        viewOfWebView;
    // The add-in's telemetry client; null while there is none yet.
    platform::RequiredFunction<std::shared_ptr<common::telemetry::TelemetryClient>()> telemetryClient;
    // Where the pages' links open, and their files are chosen and saved.
    platform::workspace::Workspace& workspace;
    platform::webview::OpenPanel& openPanel;
    platform::webview::SavePanel& savePanel;
    // The add-in's error page (webview::ErrorPageBuilder).
    platform::RequiredFunction<std::string(const std::string& title, const std::string& message,
                                           const std::optional<std::string>& url)>
        errorPage;
    // Where the pages' traced calls open their transaction.
    platform::crash::CrashReporter& crashReporter;
    // The running system's major version, for the user agent.
    std::int64_t systemMajorVersion;
    // Origins besides the service's domains that may call (webview::HostApiEnvironment); the add-in in
    // production names none.
    std::vector<std::string> additionallyTrustedOrigins;
};

class TaskPaneManager {
  public:
    // `authService` is the signed-in user's client that every pane's host API reaches the service with.
    // Without `services` the panes have no delegate and no sidebar view: each is an empty hosting view.
    TaskPaneManager(std::shared_ptr<services::TavitForMacOAuth2Client> authService,
                    std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient,
                    TaskPaneConfig taskPaneConfig, const views::PowerPointViewUtils& views,
                    std::shared_ptr<const TaskPaneServices> services = nullptr);

    // Always makes a new, hidden pane and appends it; finding an existing one is the caller's job.
    std::shared_ptr<TaskPane> taskPane(std::int64_t forWindow, const models::PresentationId& presentation);
    // Hides the presentation's first pane and removes all of its panes; the others keep their order.
    void closeTaskPanes(const models::PresentationId& of);
    // Stops the calls the panes' pages have in flight (HostApi::end): the add-in's end, before the natives
    // go.
    void endHostApiCalls();

    const std::vector<std::shared_ptr<TaskPane>>& taskPanes() const { return taskPanes_; }
    const TaskPaneConfig& taskPaneConfig() const { return taskPaneConfig_; }
    const std::shared_ptr<services::TavitForMacOAuth2Client>& authService() const { return authService_; }

  private:
    platform::log::Logger log_;
    std::shared_ptr<services::TavitForMacOAuth2Client> authService_;
    std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient_;
    TaskPaneConfig taskPaneConfig_;
    // Finds each pane's split view; outlives the manager.
    const views::PowerPointViewUtils& views_;
    // Null: the panes are empty hosting views.
    std::shared_ptr<const TaskPaneServices> services_;
    std::vector<std::shared_ptr<TaskPane>> taskPanes_;
};

}  // namespace tavit::addin::panes
