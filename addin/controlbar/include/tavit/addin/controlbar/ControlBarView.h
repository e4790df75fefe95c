// The presenter control bar's views: the product button that collapses and expands the bar, then, while
// expanded, the joining-instructions toggle, the controls of the Q&A or poll in progress and the Q&A
// toggle with its badge, as the coordinator's model calls for them. The bar draws into a hosting view it
// is given, and draws again on every change of the model and of its own view state.
//
// Main thread only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "tavit/addin/controlbar/ControlBarButtons.h"
#include "tavit/addin/controlbar/ControlBarCoordinator.h"

namespace tavit::addin::controlbar {

class ControlBarView : public std::enable_shared_from_this<ControlBarView> {
  public:
    // Draws at once into `hostingView`, replacing what it held.
    static std::shared_ptr<ControlBarView> make(std::shared_ptr<ControlBarCoordinator> coordinator,
                                                std::filesystem::path iconsFolder, ViewPtr hostingView,
                                                double controlBarWidth = 0, bool isCollapsed = false);
    ControlBarView(const ControlBarView&) = delete;
    ControlBarView& operator=(const ControlBarView&) = delete;

    double controlBarWidth() const { return controlBarWidth_; }
    bool isCollapsed() const { return isCollapsed_; }
    const ViewPtr& hostingView() const { return hostingView_; }
    // Builds the bar again into the hosting view and tells the hosting view's observer.
    void redraw();

  private:
    ControlBarView(std::shared_ptr<ControlBarCoordinator> coordinator, std::filesystem::path iconsFolder,
                   ViewPtr hostingView, double controlBarWidth, bool isCollapsed);
    ViewPtr body();
    ViewPtr iconButton(const std::string& key, ControlIconButton button);
    ViewPtr centerControls(double maxTooltipRightX);
    ViewPtr qaControls(double maxTooltipRightX);
    ViewPtr pollControls(double maxTooltipRightX);
    void productButtonAction();
    void highlightAction();
    void lockAction();
    Redraw redrawer();

    std::shared_ptr<ControlBarCoordinator> coordinator_;
    std::filesystem::path iconsFolder_;
    ViewPtr hostingView_;
    double controlBarWidth_;
    bool isCollapsed_;
    // View state by the control it belongs to, kept while the control stays on screen: a control that
    // comes back starts afresh and measures itself again.
    std::map<std::string, std::shared_ptr<ControlIconButton::State>> iconStates_;
    std::set<std::string> shownKeys_;
    std::shared_ptr<HoverableButtonStyle::State> qaToggleStyle_ =
        std::make_shared<HoverableButtonStyle::State>();
    platform::view::Subscription observation_;
};

}  // namespace tavit::addin::controlbar
