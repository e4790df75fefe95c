// One sidebar bound to one presentation and one document window. It is shown by inserting its hosting
// view as the last pane of the window's split view and hidden by taking the view out again; whether it is
// shown is read from the view tree every time, never stored, so that a window PowerPoint rebuilt or closed
// cannot leave it believing otherwise.
//
// Main thread only: it touches views.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/panes/SidebarModel.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/log/Logger.h"
#include "tavit/view/View.h"

namespace tavit::addin::panes {

// What the sidebar's own close button calls.
class TaskPaneDelegate {
  public:
    virtual ~TaskPaneDelegate() = default;
    virtual void close() = 0;
};

class TaskPane final : public TaskPaneDelegate {
  public:
    static constexpr const char* kHostingViewIdentifier = "TavitAddin_SidebarHostingView";
    static constexpr double kMinimumWidth = 320;

    // `content`: the view the hosting view shows (the sidebar's); none leaves the hosting view empty.
    TaskPane(platform::log::Logger log, std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient,
             std::int64_t windowHash, models::PresentationId presentation,
             std::shared_ptr<platform::view::View> content);
    TaskPane(const TaskPane&) = delete;
    TaskPane& operator=(const TaskPane&) = delete;
    ~TaskPane() override;

    bool isVisible() const;
    void toggleVisibility();
    void open();
    void close() override;

    std::int64_t windowHash() const { return windowHash_; }
    const models::PresentationId& presentation() const { return presentation_; }
    const std::shared_ptr<platform::view::View>& hostingView() const { return hostingView_; }
    SidebarModel& model() { return model_; }
    // "TaskPane for presentation pres_0x0000002A in window 0x1f".
    std::string debugDescription() const;

  private:
    std::string windowHex() const;

    platform::log::Logger log_;
    std::shared_ptr<platform::view::View> hostingView_;
    std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient_;
    std::int64_t windowHash_;
    models::PresentationId presentation_;
    SidebarModel model_;
};

}  // namespace tavit::addin::panes
