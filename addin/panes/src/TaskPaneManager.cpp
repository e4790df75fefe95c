#include "tavit/addin/panes/TaskPaneManager.h"

#include <algorithm>
#include <utility>

namespace tavit::addin::panes {

TaskPaneManager::TaskPaneManager(std::shared_ptr<services::TavitForMacOAuth2Client> authService,
                                 std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient,
                                 TaskPaneConfig taskPaneConfig)
    : log_("TaskPaneManager"),
      authService_(std::move(authService)),
      telemetryClient_(std::move(telemetryClient)),
      taskPaneConfig_(std::move(taskPaneConfig)) {}

std::shared_ptr<TaskPane> TaskPaneManager::taskPane(std::int64_t forWindow,
                                                    const models::PresentationId& presentation,
                                                    std::shared_ptr<platform::view::View> content) {
    auto pane = std::make_shared<TaskPane>(platform::log::Logger("TaskPane"), telemetryClient_, forWindow,
                                           presentation, std::move(content));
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
