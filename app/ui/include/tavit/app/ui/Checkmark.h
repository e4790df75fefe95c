// The circle-and-tick at the top of the finished view: it waits one animation duration after it comes on
// screen, then within another the circle shrinks to the mark's size while fading in and the tick draws
// itself from its left end to its right end. It animates once per appearance.
#pragma once

#include <memory>
#include <vector>

#include "tavit/app/ui/AppControls.h"
#include "tavit/view/Controls.h"

namespace tavit::app::ui {

// The open tick: two strokes, down to the bottom at 0.4 of the width and up to the top trailing corner.
struct Check {
    static std::vector<platform::view::Point> path(const platform::view::Rect& rect);
};

struct Checkmark {
    // The finished view's values: drawing progress (how much of the tick is drawn and how opaque the
    // circle is), points added to the circle's size, the delay before the animation and its length in
    // seconds, and the mark's size.
    static constexpr double kValue = 0;
    static constexpr double kSizeAddition = 15;
    static constexpr double kAnimationDuration = 0.5;
    static constexpr double kWidth = 28;
    static constexpr double kHeight = 28;

    static constexpr double kPadding = 18;
    static constexpr double kLineWidth = 2;
    static constexpr platform::view::Size kCheckSize{14, 9};

    // The mark. Its animation starts when the view is first laid out and runs on `ui.main`, timed by
    // `ui.clock`; a wait cut short (the view gone, the scope stopping) still ends in the final state.
    static std::shared_ptr<platform::view::StackView> make(const UiContext& ui, double value = kValue,
                                                           double sizeAddition = kSizeAddition,
                                                           double animationDuration = kAnimationDuration,
                                                           double width = kWidth, double height = kHeight);
};

}  // namespace tavit::app::ui
