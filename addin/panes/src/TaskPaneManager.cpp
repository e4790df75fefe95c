#include "tavit/addin/panes/TaskPaneManager.h"

#include <algorithm>
#include <utility>

namespace tavit::addin::panes {

TaskPaneManager::TaskPaneManager(std::shared_ptr<services::TavitForMacOAuth2Client> authService,
                                 std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient,
                                 TaskPaneConfig taskPaneConfig, const views::PowerPointViewUtils& views,
                                 std::shared_ptr<const TaskPaneServices> services)
    : log_("TaskPaneManager"),
      authService_(std::move(authService)),
      telemetryClient_(std::move(telemetryClient)),
      taskPaneConfig_(std::move(taskPaneConfig)),
      views_(views),
      services_(services ? std::move(services) : std::make_shared<const TaskPaneServices>()),
      drawsSidebarView_(services_->view.webView.makeWebView && services_->view.webView.viewOfWebView) {}

std::shared_ptr<TaskPane> TaskPaneManager::taskPane(std::int64_t forWindow,
                                                    const models::PresentationId& presentation) {
    std::shared_ptr<webview::SidebarHostApiDelegate> hostApiDelegate;
    if (services_->makeHostApiDelegate) {
        hostApiDelegate = services_->makeHostApiDelegate(platform::log::Logger("SidebarHostApiDelegateReal"),
                                                         presentation, authService_);
    }
    auto model = sidebar::SidebarModel::make(services_->model);
    std::shared_ptr<sidebar::SidebarView> view;
    if (drawsSidebarView_) {
        sidebar::SidebarViewEnvironment environment = services_->view;
        if (services_->makeCursorStack) {
            environment.cursors = services_->makeCursorStack(forWindow);
        }
        view = sidebar::SidebarView::make(hostApiDelegate, taskPaneConfig_.title, taskPaneConfig_.branches,
                                          taskPaneConfig_.url, model, std::move(environment));
    }
    auto pane =
        std::make_shared<TaskPane>(platform::log::Logger("TaskPane"), telemetryClient_, forWindow,
                                   presentation, std::move(hostApiDelegate), model, std::move(view), views_);
    model->taskPaneDelegate = pane;
    model->footer.set(taskPaneConfig_.footer);
    taskPanes_.push_back(pane);
    return pane;
}

void TaskPaneManager::closeTaskPanes(const models::PresentationId& of) {
    const auto first = std::find_if(taskPanes_.begin(), taskPanes_.end(),
                                    [&](const auto& pane) { return pane->presentation() == of; });
    if (first != taskPanes_.end()) {
        (*first)->close();
    }
    std::erase_if(taskPanes_, [&](const auto& pane) { return pane->presentation() == of; });
}

}  // namespace tavit::addin::panes
