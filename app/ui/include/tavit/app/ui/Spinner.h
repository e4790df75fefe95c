// The endless busy indicator of the wait view: an arc of a circle that turns while it grows to 0.9 of the
// circle and shrinks back to 0.1, one step per animation duration, for as long as it is on screen.
#pragma once

#include <memory>

#include "tavit/app/ui/AppControls.h"
#include "tavit/view/Controls.h"

namespace tavit::app::ui {

struct Spinner {
    // The wait view's starting state: the arc's rotation in degrees, the step applied to its length (its
    // sign flips at every step), how much of the circle it covers, and the length of one step in seconds.
    static constexpr double kAngle = -180;
    static constexpr double kOffset = -0.8;
    static constexpr double kEnd = 0.1;
    static constexpr double kAnimationDuration = 1.0;

    static constexpr double kDiameter = 36;
    static constexpr double kPadding = 18;
    static constexpr double kLineWidth = 3;
    static constexpr const char* kIdentifier = "spinner";

    // The spinner. Its animation starts when the view is first laid out (it comes on screen) and runs on
    // `ui.main`, timed by `ui.clock`, until the view is gone; it starts no step after that.
    static std::shared_ptr<platform::view::StackView> make(const UiContext& ui, double angle = kAngle,
                                                           double offset = kOffset, double end = kEnd,
                                                           double animationDuration = kAnimationDuration);
};

}  // namespace tavit::app::ui
