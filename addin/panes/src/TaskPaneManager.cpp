/*
 * Builds the task panes and keeps them until their presentation is closed. Making a pane wires a
 * host API delegate, a model and a sidebar view together in that order, since each later piece
 * takes the earlier ones, and then links the model back to the finished pane. The services may be
 * absent, in which case a pane gets a model but no delegate and no view. The list of panes is the
 * shared state that closing and ending host API calls work through.
 */
#include "tavit/addin/panes/TaskPaneManager.h"

#include <algorithm>
#include <utility>

#include "tavit/addin/sidebar/SidebarWebViewCoordinator.h"
#include "tavit/addin/webview/HostApi.h"

namespace tavit::addin::panes {

namespace {

// Absent services become an empty optional, so a model can be made either way.
std::optional<sidebar::SidebarModelEnvironment> modelEnvironment(const TaskPaneServices* services) {
    if (!services)
        return std::nullopt;
    return sidebar::SidebarModelEnvironment{services->main, services->scope, services->clock,
                                            services->pasteboard};
}

// Only the cursor stack depends on the window; the rest is the same for each pane. The appearance
// is passed as a pointer into the services object, so that object must outlive whatever reads the
// environment.
sidebar::SidebarViewEnvironment viewEnvironment(const TaskPaneServices& services, std::int64_t window) {
    return sidebar::SidebarViewEnvironment{
        .main = services.main,
        .webView =
            sidebar::SidebarWebViewEnvironment{
                .makeWebView = services.makeWebView,
                .viewOfWebView = services.viewOfWebView,
                .hostApi =
                    webview::HostApiEnvironment{
                        .main = services.main,
                        .scope = services.scope,
                        .clocks = services.clocks,
                        .decoding = services.decoding,
                        .tracing = webview::HostApiTracing{services.crashReporter},
                        .additionallyTrustedOrigins = services.additionallyTrustedOrigins},
                .coordinator =
                    webview::WebViewCoordinatorEnvironment{.main = services.main,
                                                           .scope = services.scope,
                                                           .notificationCenter = services.notifications,
                                                           .workspace = services.workspace,
                                                           .openPanel = services.openPanel,
                                                           .savePanel = services.savePanel,
                                                           .errorPage = services.errorPage,
                                                           .clocks = services.clocks,
                                                           .systemMajorVersion = services.systemMajorVersion},
                .telemetryClient = services.telemetryClient},
        .appearance = &services.appearance,
        .cursors = services.makeCursorStack(window)};
}

}  // namespace

TaskPaneManager::TaskPaneManager(std::shared_ptr<services::TavitForMacOAuth2Client> authService,
                                 std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient,
                                 TaskPaneConfig taskPaneConfig, const views::PowerPointViewUtils& views,
                                 std::shared_ptr<const TaskPaneServices> services)
    : log_("TaskPaneManager"),
      authService_(std::move(authService)),
      telemetryClient_(std::move(telemetryClient)),
      taskPaneConfig_(std::move(taskPaneConfig)),
      views_(views),
      services_(std::move(services)) {}

// Makes a new pane on each call without looking for an existing one, so two calls with the same
// window and presentation leave two entries in the list.
std::shared_ptr<TaskPane> TaskPaneManager::taskPane(std::int64_t forWindow,
                                                    const models::PresentationId& presentation) {
    std::shared_ptr<webview::SidebarHostApiDelegate> hostApiDelegate;
    if (services_) {
        hostApiDelegate = services_->makeHostApiDelegate(platform::log::Logger("SidebarHostApiDelegateReal"),
                                                         presentation, authService_);
    }
    auto model = sidebar::SidebarModel::make(modelEnvironment(services_.get()));
    std::shared_ptr<sidebar::SidebarView> view;
    if (services_) {
        view = sidebar::SidebarView::make(hostApiDelegate, taskPaneConfig_.title, taskPaneConfig_.branches,
                                          taskPaneConfig_.url, model, viewEnvironment(*services_, forWindow));
    }
    // The delegate is moved only now because the view above has already received it; the model is
    // copied because it is still needed below.
    auto pane =
        std::make_shared<TaskPane>(platform::log::Logger("TaskPane"), telemetryClient_, forWindow,
                                   presentation, std::move(hostApiDelegate), model, std::move(view), views_);
    // The model had to exist before the pane that takes it, so this link back can be made only
    // once the pane is built.
    model->taskPaneDelegate = pane;
    model->footer.set(taskPaneConfig_.footer);
    // The list shares ownership, so the pane lives on even if the caller drops the returned
    // pointer, until closeTaskPanes() removes it.
    taskPanes_.push_back(pane);
    return pane;
}

void TaskPaneManager::closeTaskPanes(const models::PresentationId& of) {
    const auto first = std::find_if(taskPanes_.begin(), taskPanes_.end(),
                                    [&](const auto& pane) { return pane->presentation() == of; });
    // Closing has to precede the erase below, which invalidates the iterator and may destroy the
    // pane. When nothing matches, both steps do nothing.
    if (first != taskPanes_.end()) {
        (*first)->close();
    }
    // Drops every match, not just the one closed above: with panes for A, B and A, the first A is
    // closed, both A entries go and B stays. A pane that nobody else holds is destroyed here, and
    // its destructor detaches its view.
    std::erase_if(taskPanes_, [&](const auto& pane) { return pane->presentation() == of; });
}

// Ends the host API of each pane but leaves the panes listed and attached.
void TaskPaneManager::endHostApiCalls() {
    for (const auto& pane : taskPanes_) {
        const std::shared_ptr<sidebar::SidebarView>& view = pane->sidebarView();
        // The view is null for a pane made without services, and a view may have no coordinator;
        // such panes are skipped.
        if (view && view->coordinator()) {
            view->coordinator()->hostApi()->end();
        }
    }
}

}  // namespace tavit::addin::panes
