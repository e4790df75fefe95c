/*
 * Holds the bar's observable state and funnels writes to its single properties into one counter,
 * so that an observer needs one subscription to hear them all. The mode shown is computed on
 * demand from the base mode and the two visibility flags.
 */
#include "tavit/addin/controlbar/ControlBarModel.h"

#include <utility>

namespace tavit::addin::controlbar {

namespace {

// Forwards every write of `property` after the one the subscription hears at once.
template <typename T>
platform::view::Subscription forward(platform::view::Published<T>& property,
                                     platform::view::Published<std::uint64_t>& writes) {
    auto primed = std::make_shared<bool>(false);
    return property.subscribe([primed, &writes](const T&) {
        if (*primed) {
            writes.set(writes.get() + 1);
        }
        *primed = true;
    });
}

}  // namespace

// A property not forwarded here would change without a redraw. The callbacks keep a reference to
// writes_, so the counter must stay in place while they are subscribed.
ControlBarModel::ControlBarModel() {
    forwarding_.push_back(forward(baseMode, writes_));
    forwarding_.push_back(forward(qaVisible, writes_));
    forwarding_.push_back(forward(joiningVisible, writes_));
    forwarding_.push_back(forward(showQaToggleButton, writes_));
    forwarding_.push_back(forward(qaEnabled, writes_));
    forwarding_.push_back(forward(showJoiningToggle, writes_));
    forwarding_.push_back(forward(newQuestionIds, writes_));
    forwarding_.push_back(forward(questionHighlighted, writes_));
    forwarding_.push_back(forward(pollResultsHidden, writes_));
    forwarding_.push_back(forward(pollLocked, writes_));
}

// Q&A wins over joining, and either wins over the base: base poll with joiningVisible true gives
// joining, and poll again once it is false.
ControlBarMode ControlBarModel::effectiveMode() const {
    if (qaVisible.get()) {
        return ControlBarMode::qa;
    }
    if (joiningVisible.get()) {
        return ControlBarMode::joining;
    }
    return baseMode.get();
}

platform::view::Subscription ControlBarModel::observe(std::function<void()> onChange) {
    auto primed = std::make_shared<bool>(false);
    return writes_.subscribe([primed, onChange = std::move(onChange)](const std::uint64_t&) {
        if (*primed) {
            onChange();
        }
        *primed = true;
    });
}

}  // namespace tavit::addin::controlbar
