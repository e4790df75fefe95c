// Every sidebar of the PowerPoint process, in creation order, and what every one of them needs. The
// controller creates panes, looks them up in `taskPanes()` and drops them when their presentation is
// released. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/panes/TaskPane.h"
#include "tavit/addin/panes/TaskPaneConfig.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/log/Logger.h"
#include "tavit/view/View.h"

namespace tavit::addin::panes {

class TaskPaneManager {
  public:
    // `authService` is the signed-in user's client that every pane's host API reaches the service with.
    TaskPaneManager(std::shared_ptr<services::TavitForMacOAuth2Client> authService,
                    std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient,
                    TaskPaneConfig taskPaneConfig);

    // Always makes a new, hidden pane and appends it; finding an existing one is the caller's job.
    std::shared_ptr<TaskPane> taskPane(std::int64_t forWindow, const models::PresentationId& presentation,
                                       std::shared_ptr<platform::view::View> content = nullptr);
    // Hides the presentation's first pane and removes all of its panes; the others keep their order.
    void closeTaskPanes(const models::PresentationId& of);

    const std::vector<std::shared_ptr<TaskPane>>& taskPanes() const { return taskPanes_; }
    const TaskPaneConfig& taskPaneConfig() const { return taskPaneConfig_; }
    const std::shared_ptr<services::TavitForMacOAuth2Client>& authService() const { return authService_; }

  private:
    platform::log::Logger log_;
    std::shared_ptr<services::TavitForMacOAuth2Client> authService_;
    std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient_;
    TaskPaneConfig taskPaneConfig_;
    std::vector<std::shared_ptr<TaskPane>> taskPanes_;
};

}  // namespace tavit::addin::panes
