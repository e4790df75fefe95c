/*
 * Draws a spinning arc whose length alternates between two values. make builds the view and its
 * shared SpinnerState, and the first layout pass starts a coroutine that changes the state once
 * per animation step. The layout handler owns the state while the coroutine holds it only weakly,
 * so releasing the stack destroys the state, which cancels the task.
 */
#include "tavit/app/ui/Spinner.h"

#include <chrono>
#include <stop_token>
#include <utility>

#include "tavit/app/ui/AppStyle.h"
#include "tavit/async/SleepFor.h"
#include "tavit/async/Task.h"

namespace tavit::app::ui {

namespace view = platform::view;
namespace async = platform::async;

namespace {

struct SpinnerState {
    // Weak, because the state is itself owned by the stack that contains the arc.
    std::weak_ptr<view::PathView> arc;
    double angle = 0;
    double offset = 0;
    double end = 0;
    double animationDuration = 0;
    UiContext ui;
    bool started = false;
    async::TaskHandle<void> task;

    explicit SpinnerState(const UiContext& context) : ui(context) {}
    SpinnerState(const SpinnerState&) = delete;
    SpinnerState& operator=(const SpinnerState&) = delete;
    // The view is gone: so is the spinner's time on screen.
    ~SpinnerState() { task.cancel(); }

    // Pushes the current values to the arc, animated or, with nullopt, at once. Does nothing when
    // the arc is gone.
    void apply(std::optional<view::Animation> animation) const {
        auto path = arc.lock();
        if (!path) {
            return;
        }
        path->set_rotation_degrees(angle);
        path->set_trim(0, end);
        path->set_animation(animation);
        path->notify_changed();
    }
};

// Holds the state only between suspensions, so that dropping the view ends the state and cancels this.
async::Task<void> animateSpinner(std::weak_ptr<SpinnerState> weak, async::Clock* clock) {
    for (;;) {
        const std::stop_token stop = co_await async::current_stop_token();
        auto state = weak.lock();
        if (!state || stop.stop_requested()) {
            co_return;
        }
        // The sign flips each round, so the changes cancel out in pairs. With angle 0, offset 0.2
        // and end 0.7, the first round gives offset -0.2, angle 390 and end 0.5; the second gives
        // 0.2, 720 and 0.7, which is two full turns and the starting length.
        state->offset = -state->offset;
        state->angle += 360 - 150 * state->offset;
        state->end += state->offset;
        state->apply(view::Animation{view::Animation::Curve::linear, state->animationDuration});
        const auto step = std::chrono::duration_cast<async::Clock::duration>(
            std::chrono::duration<double>(state->animationDuration));
        // Must come before the sleep: a strong reference kept across it would hold the state alive
        // after the view is gone.
        state.reset();
        try {
            co_await async::sleep_for(*clock, step);
        } catch (const async::TaskCancelled&) {
            // Seen at the top of the next round.
        }
    }
}

}  // namespace

std::shared_ptr<view::StackView> Spinner::make(const UiContext& ui, double angle, double offset, double end,
                                               double animationDuration) {
    auto stack = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::center);
    stack->set_padding(view::Insets::all(kPadding));
    auto arc = view::PathView::circle(
        view::Stroke{AppColor::buttonGreen, kLineWidth, view::LineCap::square, view::LineJoin::miter, 10});
    arc->set_fixed_size({kDiameter, kDiameter});
    arc->set_identifier(kIdentifier);
    stack->add_subview(arc);

    auto state = std::make_shared<SpinnerState>(ui);
    state->arc = arc;
    state->angle = angle;
    state->offset = offset;
    state->end = end;
    state->animationDuration = animationDuration;
    state->apply(std::nullopt);
    stack->set_layout_handler([state](view::View&) {
        // Layout can run many times, but only the first pass may spawn the task; a second one
        // would advance the same state twice per step.
        if (!state->started) {
            state->started = true;
            state->task = state->ui.scope.spawn(state->ui.main, animateSpinner(state, &state->ui.clock));
        }
    });
    return stack;
}

}  // namespace tavit::app::ui
