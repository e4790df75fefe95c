// Every sidebar of the PowerPoint process, in creation order, and what every one of them needs. The
// controller creates panes, looks them up in `taskPanes()` and drops them when their presentation is
// released. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/panes/TaskPane.h"
#include "tavit/addin/panes/TaskPaneConfig.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/addin/sidebar/SidebarModel.h"
#include "tavit/addin/sidebar/SidebarView.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/addin/webview/SidebarHostApiDelegate.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::panes {

// What every pane's sidebar is made with, by feature: the page's host API (its delegates sit above this
// layer), the sidebar's model (main loop, clock, pasteboard), and the sidebar's view (web views, pointer
// shapes). Every part is optional; its absence has the meaning given beside it.
struct TaskPaneServices {
    using MakeHostApiDelegate = std::function<std::shared_ptr<webview::SidebarHostApiDelegate>(
        platform::log::Logger log, const models::PresentationId& presentation,
        std::shared_ptr<services::TavitForMacOAuth2Client> authService)>;
    // Empty: the sidebars have no delegate, and their pages' calls are not answered.
    MakeHostApiDelegate makeHostApiDelegate;
    sidebar::SidebarModelEnvironment model;
    // Without a way to make web views the panes have no sidebar view: their hosting views stay empty.
    sidebar::SidebarViewEnvironment view;
    // The pointer shapes of a document window (by its hash), made for each pane shown in it; empty: the
    // view's own `cursors`.
    std::function<std::shared_ptr<platform::view::CursorStack>(std::int64_t window)> makeCursorStack;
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
    std::shared_ptr<const TaskPaneServices> services_;
    // Whether the panes draw a sidebar view: only with a way to make web views and to read their views.
    bool drawsSidebarView_;
    std::vector<std::shared_ptr<TaskPane>> taskPanes_;
};

}  // namespace tavit::addin::panes
