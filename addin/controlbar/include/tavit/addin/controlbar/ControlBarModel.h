// The control bar's observable state. Each property is published on its own; observe() hears every write
// of any of them, equal values included, so that a redraw follows each report of the wall page.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "tavit/addin/controlbar/ControlBarMode.h"
#include "tavit/view/Published.h"

namespace tavit::addin::controlbar {

class ControlBarModel {
  public:
    template <typename T>
    using Published = platform::view::Published<T>;

    ControlBarModel();
    ControlBarModel(const ControlBarModel&) = delete;
    ControlBarModel& operator=(const ControlBarModel&) = delete;

    Published<ControlBarMode> baseMode{ControlBarMode::default_};
    Published<bool> qaVisible{false};
    Published<bool> joiningVisible{false};
    Published<bool> showQaToggleButton{true};
    Published<bool> qaEnabled{true};
    Published<bool> showJoiningToggle{true};
    Published<std::set<std::int64_t>> newQuestionIds{{}};
    Published<bool> questionHighlighted{false};
    Published<bool> pollResultsHidden{false};
    Published<bool> pollLocked{false};

    // Q&A while it is shown, else the joining instructions while they are shown, else the slide's mode.
    ControlBarMode effectiveMode() const;

    // `onChange` runs after each later write of any property.
    [[nodiscard]] platform::view::Subscription observe(std::function<void()> onChange);

  private:
    Published<std::uint64_t> writes_{0};
    std::vector<platform::view::Subscription> forwarding_;
};

}  // namespace tavit::addin::controlbar
