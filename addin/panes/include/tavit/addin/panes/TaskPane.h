// One sidebar bound to one presentation and one document window. It owns the sidebar's model, its view
// and the host-API delegate that answers its page, and the hosting view the sidebar is drawn in. It is
// shown by inserting the hosting view as the last pane of the window's split view and hidden by taking the
// view out again; whether it is shown is read from the view tree every time, never stored, so that a
// window PowerPoint rebuilt or closed cannot leave it believing otherwise.
//
// Main thread only: it touches views.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/sidebar/SidebarModel.h"
#include "tavit/addin/sidebar/SidebarView.h"
#include "tavit/addin/sidebar/TaskPaneDelegate.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/addin/webview/SidebarHostApiDelegate.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/log/Logger.h"
#include "tavit/view/View.h"

namespace tavit::addin::panes {

// What the sidebar's own close button calls.
using TaskPaneDelegate = sidebar::TaskPaneDelegate;

class TaskPane final : public TaskPaneDelegate {
  public:
    static constexpr const char* kHostingViewIdentifier = "TavitAddin_SidebarHostingView";
    static constexpr double kMinimumWidth = 320;

    // The hosting view shows `sidebarView` (none leaves it empty) and follows its rebuilds.
    TaskPane(platform::log::Logger log, std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient,
             std::int64_t windowHash, models::PresentationId presentation,
             std::shared_ptr<webview::SidebarHostApiDelegate> hostApiDelegate,
             std::shared_ptr<sidebar::SidebarModel> model, std::shared_ptr<sidebar::SidebarView> sidebarView,
             const views::PowerPointViewUtils& views);
    TaskPane(const TaskPane&) = delete;
    TaskPane& operator=(const TaskPane&) = delete;
    // Takes the sidebar out of its window: no one would answer its page any more.
    ~TaskPane() override;

    bool isVisible() const;
    void toggleVisibility();
    void open();
    void close() override;

    std::int64_t windowHash() const { return windowHash_; }
    const models::PresentationId& presentation() const { return presentation_; }
    const std::shared_ptr<platform::view::View>& hostingView() const { return hostingView_; }
    sidebar::SidebarModel& model() { return *model_; }
    const std::shared_ptr<webview::SidebarHostApiDelegate>& hostApiDelegate() const {
        return hostApiDelegate_;
    }
    const std::shared_ptr<sidebar::SidebarView>& sidebarView() const { return sidebarView_; }
    // "TaskPane for presentation pres_0x0000002A in window 0x1f".
    std::string debugDescription() const;

  private:
    std::string windowHex() const;

    platform::log::Logger log_;
    std::shared_ptr<sidebar::SidebarModel> model_;
    std::shared_ptr<platform::view::View> hostingView_;
    std::shared_ptr<webview::SidebarHostApiDelegate> hostApiDelegate_;
    std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient_;
    std::int64_t windowHash_;
    models::PresentationId presentation_;
    std::shared_ptr<sidebar::SidebarView> sidebarView_;
    // Finds the document window's split view; outlives the pane.
    const views::PowerPointViewUtils& views_;
};

}  // namespace tavit::addin::panes
