/*
 * Draws the control bar into a hosting view and rebuilds it whole when the coordinator reports a
 * change, the pointer enters or leaves a button, or a measured width differs. Model values decide
 * which controls appear. Presses go to the coordinator or to this view's own actions, and
 * resulting model writes come back as another redraw. Because the views are thrown away each time,
 * hover and measurement state is kept apart from them, by button key.
 */
#include "tavit/addin/controlbar/ControlBarView.h"

#include <utility>

#include "tavit/addin/controlbar/ControlBarColors.h"

namespace tavit::addin::controlbar {

namespace view = platform::view;

// The first redraw and the subscription wait until a shared_ptr owns the bar, because body and
// redrawer take weak_from_this, which would be empty inside the constructor.
std::shared_ptr<ControlBarView> ControlBarView::make(std::shared_ptr<ControlBarCoordinator> coordinator,
                                                     std::filesystem::path iconsFolder, ViewPtr hostingView,
                                                     double controlBarWidth, bool isCollapsed) {
    auto bar = std::shared_ptr<ControlBarView>(
        new ControlBarView(std::move(coordinator), std::move(iconsFolder), std::move(hostingView),
                           controlBarWidth, isCollapsed));
    // The bar owns this subscription, so a strong capture would keep the bar alive through its own
    // member.
    std::weak_ptr<ControlBarView> weak = bar;
    bar->observation_ = bar->coordinator_->observe([weak] {
        if (auto held = weak.lock()) {
            held->redraw();
        }
    });
    bar->redraw();
    return bar;
}

ControlBarView::ControlBarView(std::shared_ptr<ControlBarCoordinator> coordinator,
                               std::filesystem::path iconsFolder, ViewPtr hostingView, double controlBarWidth,
                               bool isCollapsed)
    : coordinator_(std::move(coordinator)),
      iconsFolder_(std::move(iconsFolder)),
      hostingView_(std::move(hostingView)),
      controlBarWidth_(controlBarWidth),
      isCollapsed_(isCollapsed) {}

// The callback ends up in handlers of views that the hosting view holds, so it refers to the bar
// weakly and does nothing after the bar is gone.
Redraw ControlBarView::redrawer() {
    std::weak_ptr<ControlBarView> weak = weak_from_this();
    return [weak] {
        if (auto held = weak.lock()) {
            held->redraw();
        }
    };
}

// Empties the hosting view completely, so that view must hold nothing but the bar.
void ControlBarView::redraw() {
    while (!hostingView_->subviews().empty()) {
        hostingView_->subviews().back()->remove_from_superview();
    }
    // The order matters: the keys are cleared, body() records those it draws, and only then can
    // the states of the others be dropped. On leaving poll mode, "results" and "lock" lose their
    // states, so they start unhovered when they return.
    shownKeys_.clear();
    hostingView_->add_subview(body());
    std::erase_if(iconStates_, [this](const auto& entry) { return !shownKeys_.contains(entry.first); });
    hostingView_->notify_changed();
}

ViewPtr ControlBarView::iconButton(const std::string& key, ControlIconButton button) {
    shownKeys_.insert(key);
    // The first use of a key inserts a null pointer, which is filled just below; later draws find
    // the same state, so hover and measured sizes carry over.
    auto& state = iconStates_[key];
    if (!state) {
        state = std::make_shared<ControlIconButton::State>();
    }
    return button.body(iconsFolder_, state, redrawer());
}

ViewPtr ControlBarView::body() {
    const ControlBarModel& model = coordinator_->model();
    // Lets a tooltip reach 20 past the bar's right edge. For a bar 400 wide the limit is 420: a
    // tooltip 100 wide over a button centred at 390 would end at 440 and is moved 20 to the left.
    const double maxTooltipRightX = controlBarWidth_ + 20;
    // The button handlers capture these weak pointers, so views left in the hosting view keep
    // neither the bar nor the coordinator alive.
    std::weak_ptr<ControlBarView> weak = weak_from_this();
    std::weak_ptr<ControlBarCoordinator> coordinator = coordinator_;

    auto stack = std::make_shared<view::StackView>(view::Axis::horizontal, view::Alignment::center, 4);
    stack->add_subview(iconButton(
        "product", {"tavit-icon.png", false, isCollapsed_ ? "Expand Tavit bar" : "Collapse Tavit bar",
                    [weak] {
                        if (auto held = weak.lock()) {
                            held->productButtonAction();
                        }
                    },
                    maxTooltipRightX}));
    // Collapsed, the bar keeps just the product button, which is also the way to expand it again.
    if (!isCollapsed_) {
        if (model.showJoiningToggle.get()) {
            const bool active = model.joiningVisible.get();
            stack->add_subview(VerticalDivider{}.body());
            stack->add_subview(iconButton(
                "qr-code",
                {"qr-code.png", active, active ? "Hide joining instructions" : "Show joining instructions",
                 [coordinator] {
                     if (auto held = coordinator.lock()) {
                         held->handleToggleJoiningVisible();
                     }
                 },
                 maxTooltipRightX}));
        }
        const ControlBarMode mode = model.effectiveMode();
        // Tested here as well as in centerControls, so that the default and joining modes do not
        // get a divider with nothing beside it.
        if (mode == ControlBarMode::qa || mode == ControlBarMode::poll) {
            stack->add_subview(VerticalDivider{}.body());
            stack->add_subview(centerControls(maxTooltipRightX));
        }
        // Two separate conditions: qaEnabled comes from the event's settings, and
        // showQaToggleButton from the type of the current slide.
        if (model.qaEnabled.get() && model.showQaToggleButton.get()) {
            const bool active = mode == ControlBarMode::qa;
            stack->add_subview(VerticalDivider{}.body());
            ControlBarPrimaryButton toggle{active ? "Hide Q&A" : "Show Q&A",
                                           static_cast<std::int64_t>(model.newQuestionIds.get().size()),
                                           active, [coordinator] {
                                               if (auto held = coordinator.lock()) {
                                                   held->handleToggleQaVisible();
                                               }
                                           }};
            // The text button keeps its hover state in a member of its own, so the clean-up of
            // icon states in redraw does not touch it.
            stack->add_subview(toggle.body(qaToggleStyle_, redrawer()));
        }
    }
    stack->set_padding(view::Insets::all(8));
    view::Decoration background;
    background.fill = controlBarBackgroundColor();
    background.corner_radius = 8;
    stack->set_decoration(background);
    // The icon buttons measure their centres in this named space, which puts them on the same
    // scale as the bar's width and the tooltip limit.
    stack->set_coordinate_space(kControlBarSpace);
    stack->set_identifier("control-bar");
    // The bar's real width is known only after layout. If it was made with 300 and comes out at
    // 412, then 412 is stored and the bar is drawn again with a tooltip limit of 432; the next
    // layout finds 412 and the redraws end.
    stack->set_layout_handler([weak](view::View& laidOut) {
        auto held = weak.lock();
        if (held && held->controlBarWidth_ != laidOut.frame().width) {
            held->controlBarWidth_ = laidOut.frame().width;
            held->redraw();
        }
    });
    return stack;
}

ViewPtr ControlBarView::centerControls(double maxTooltipRightX) {
    switch (coordinator_->model().effectiveMode()) {
        case ControlBarMode::qa:
            return qaControls(maxTooltipRightX);
        case ControlBarMode::poll:
            return pollControls(maxTooltipRightX);
        case ControlBarMode::default_:
        case ControlBarMode::joining:
            break;
    }
    // An empty stack instead of null, so the result can always be added as a subview.
    return std::make_shared<view::StackView>(view::Axis::horizontal);
}

// The key "highlight" stays the same while icon and tooltip switch, so the button keeps its hover
// state when the model's flag flips under the pointer.
ViewPtr ControlBarView::qaControls(double maxTooltipRightX) {
    const bool highlighted = coordinator_->model().questionHighlighted.get();
    std::weak_ptr<ControlBarView> weak = weak_from_this();
    std::weak_ptr<ControlBarCoordinator> coordinator = coordinator_;
    auto stack = std::make_shared<view::StackView>(view::Axis::horizontal);
    stack->add_subview(
        iconButton("highlight", {highlighted ? "double-chevron-down.png" : "double-chevron-up.png",
                                 highlighted, highlighted ? "Remove highlight" : "Highlight top question",
                                 [weak] {
                                     if (auto held = weak.lock()) {
                                         held->highlightAction();
                                     }
                                 },
                                 maxTooltipRightX}));
    stack->add_subview(iconButton("mark-answered", {"check.png", false, "Mark top question as\nanswered",
                                                    [coordinator] {
                                                        if (auto held = coordinator.lock()) {
                                                            held->handleMarkQuestionAnswered();
                                                        }
                                                    },
                                                    maxTooltipRightX}));
    stack->add_subview(iconButton("restore", {"reset.png", false, "Restore last question",
                                              [coordinator] {
                                                  if (auto held = coordinator.lock()) {
                                                      held->handleRestoreLastQuestion();
                                                  }
                                              },
                                              maxTooltipRightX}));
    return stack;
}

// Each button's icon shows the present state and its tooltip the action: with voting locked, a
// closed lock offers "Open voting".
ViewPtr ControlBarView::pollControls(double maxTooltipRightX) {
    const bool hidden = coordinator_->model().pollResultsHidden.get();
    const bool locked = coordinator_->model().pollLocked.get();
    std::weak_ptr<ControlBarView> weak = weak_from_this();
    std::weak_ptr<ControlBarCoordinator> coordinator = coordinator_;
    auto stack = std::make_shared<view::StackView>(view::Axis::horizontal);
    stack->add_subview(iconButton(
        "results", {hidden ? "eye-off.png" : "eye.png", hidden, hidden ? "Show results" : "Hide results",
                    [coordinator] {
                        if (auto held = coordinator.lock()) {
                            // The hidden flag serves as the requested visibility: hidden true asks
                            // for visible true, and the reverse. It is read at the press, not when
                            // the button was built.
                            held->handleTogglePollResults(held->model().pollResultsHidden.get());
                        }
                    },
                    maxTooltipRightX}));
    stack->add_subview(iconButton("lock", {locked ? "lock-closed.png" : "lock-open.png", locked,
                                           locked ? "Open voting" : "Close voting",
                                           [weak] {
                                               if (auto held = weak.lock()) {
                                                   held->lockAction();
                                               }
                                           },
                                           maxTooltipRightX}));
    return stack;
}

// Collapsing is state of this view and not of the model, so no observer fires and the redraw has
// to be called here. Buttons that vanish lose their hover state in that redraw.
void ControlBarView::productButtonAction() {
    ControlBarTelemetry& telemetry = coordinator_->telemetry();
    if (telemetry.telemetryClient) {
        telemetry.trackClick("btn-tavit-badge", std::nullopt);
    }
    isCollapsed_ = !isCollapsed_;
    redraw();
}

void ControlBarView::highlightAction() {
    // The model follows the page's report, not this click: a second click before the report sends the
    // same value again.
    const bool highlighted = !coordinator_->model().questionHighlighted.get();
    // The click reports the requested value, the same one that goes to the main wall.
    coordinator_->telemetry().trackHighlightQuestion(highlighted);
    coordinator_->postToMainWall(webview::SetQuestionHighlightedControlMessage{.traceContext = std::nullopt,
                                                                               .highlighted = highlighted});
}

// Asks for the opposite of the model's current value and leaves pollLocked as it is, so the icon
// changes only after applyControlBarState writes it. Unlike the highlight, this goes to both
// walls.
void ControlBarView::lockAction() {
    const bool locked = !coordinator_->model().pollLocked.get();
    coordinator_->telemetry().trackLockVoting(locked);
    coordinator_->postToBothWalls(
        webview::SetPollLockedControlMessage{.traceContext = std::nullopt, .locked = locked});
}

}  // namespace tavit::addin::controlbar
