#include "tavit/app/ui/Checkmark.h"

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "tavit/app/ui/AppStyle.h"
#include "tavit/async/SleepFor.h"
#include "tavit/async/Task.h"

namespace tavit::app::ui {

namespace view = platform::view;
namespace async = platform::async;

std::vector<view::Point> Check::path(const view::Rect& rect) {
    // The start's x is 1 whatever the rectangle's origin, as the mark has always been drawn.
    return {
        {1, rect.height * 0.5},
        {rect.width * 0.4, rect.y + rect.height},
        {rect.x + rect.width, rect.y},
    };
}

namespace {

struct CheckmarkState {
    std::weak_ptr<view::PathView> circle;
    std::weak_ptr<view::PathView> check;
    double value = 0;
    double sizeAddition = 0;
    double animationDuration = 0;
    double width = 0;
    double height = 0;

    void apply(std::optional<view::Animation> animation) const {
        if (auto ring = circle.lock()) {
            ring->set_fixed_size({width + sizeAddition, height + sizeAddition});
            ring->set_opacity(value);
            ring->set_animation(animation);
            ring->notify_changed();
        }
        if (auto tick = check.lock()) {
            tick->set_trim(0, value);
            tick->set_animation(animation);
            tick->notify_changed();
        }
    }
};

// Cancels the animation's wait when the view goes.
struct Appearance {
    std::shared_ptr<CheckmarkState> state;
    UiContext ui;
    bool started = false;
    async::TaskHandle<void> task;

    explicit Appearance(const UiContext& context) : ui(context) {}
    Appearance(const Appearance&) = delete;
    Appearance& operator=(const Appearance&) = delete;
    ~Appearance() { task.cancel(); }
};

async::Task<void> animateCheckmark(std::shared_ptr<CheckmarkState> state, async::Clock* clock) {
    const auto delay = std::chrono::duration_cast<async::Clock::duration>(
        std::chrono::duration<double>(state->animationDuration));
    try {
        co_await async::sleep_for(*clock, delay);
    } catch (const std::exception&) {
        // A cut-short wait still ends in the drawn mark.
    }
    state->sizeAddition = 0;
    state->value = 1;
    state->apply(view::Animation{view::Animation::Curve::easeOut, state->animationDuration});
}

}  // namespace

std::shared_ptr<view::StackView> Checkmark::make(const UiContext& ui, double value, double sizeAddition,
                                                 double animationDuration, double width, double height) {
    auto stack = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::center);
    stack->set_padding(view::Insets::all(kPadding));

    // The circle may be larger than the mark's frame; it is not clipped to it.
    auto circle = view::PathView::circle(
        view::Stroke{AppColor::buttonGreen, kLineWidth, view::LineCap::square, view::LineJoin::miter, 10});
    auto check = view::PathView::polyline(
        Check::path({0, 0, kCheckSize.width, kCheckSize.height}),
        view::Stroke{AppColor::buttonGreen, kLineWidth, view::LineCap::round, view::LineJoin::miter, 10});
    check->set_fixed_size(kCheckSize);
    // The two layers lie centred one over the other, in the mark's frame inside the padding; the tick is
    // the base, so the circle, larger than the frame at first, does not make the frame larger.
    auto layers = view::make_view(std::string(view::kViewClass), {check, circle});
    layers->set_fixed_size({width, height});
    stack->add_subview(std::move(layers));

    auto state = std::make_shared<CheckmarkState>();
    state->circle = circle;
    state->check = check;
    state->value = value;
    state->sizeAddition = sizeAddition;
    state->animationDuration = animationDuration;
    state->width = width;
    state->height = height;
    state->apply(std::nullopt);

    auto appearance = std::make_shared<Appearance>(ui);
    appearance->state = std::move(state);
    stack->set_layout_handler([appearance](view::View&) {
        if (!appearance->started) {
            appearance->started = true;
            appearance->task = appearance->ui.scope.spawn(
                appearance->ui.main, animateCheckmark(appearance->state, &appearance->ui.clock));
        }
    });
    return stack;
}

}  // namespace tavit::app::ui
