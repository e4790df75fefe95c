/*
 * Checks the spinner, the checkmark and the logo without drawing them. A test lays a mark out by
 * hand, which starts its animation as a task in the scope, and then moves the loop's manual clock
 * to exact moments. What is compared is the target value and the animation set on each view, not
 * the frames in between. The tick's outline is tested separately as plain points.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ViewTestSupport.h"
#include "tavit/app/ui/Checkmark.h"
#include "tavit/app/ui/Spinner.h"
#include "tavit/app/ui/TavitLogo.h"

namespace tavit::app::ui {
namespace {

namespace view = platform::view;
using namespace std::chrono_literals;
using testing::findAll;

// The view fixture supplies the dependencies, the loop with its manual clock and the scope that
// holds the animation tasks.
class AnimatedMarksTest : public ::testing::Test, public testing::ViewFixture {
  protected:
    // What the renderer does when it first places the view: it has come on screen.
    static void comeOnScreen(view::View& mark) { mark.did_layout({0, 0, 72, 72}); }
};

TEST_F(AnimatedMarksTest, TheSpinnerTurnsAndGrowsThenTurnsFurtherAndShrinksOnceASecond) {
    auto spinner = Spinner::make(dependencies_.ui);
    auto arcs = findAll<view::PathView>(spinner);
    ASSERT_EQ(arcs.size(), 1u);
    auto arc = arcs[0];
    EXPECT_EQ(arc->shape(), view::PathView::Shape::circle);
    EXPECT_EQ(arc->fixed_width(), 36);
    EXPECT_EQ(arc->stroke().width, 3);
    EXPECT_EQ(arc->stroke().cap, view::LineCap::square);
    EXPECT_EQ(arc->stroke().color, AppColor::buttonGreen);
    // The 36-point arc with 18 points on each side fills the 72-point square used by comeOnScreen.
    EXPECT_EQ(spinner->padding(), view::Insets::all(18));

    // Nothing moves before the spinner is on screen.
    loop_.advance(5s);
    EXPECT_DOUBLE_EQ(arc->rotation_degrees(), -180);
    EXPECT_DOUBLE_EQ(arc->trim_to(), 0.1);

    comeOnScreen(*spinner);
    loop_.run_until_idle();
    // From -180 the angle grows by 240 while the arc opens to 0.9, then by 480 while it closes to
    // 0.1. A pair adds 720, two full turns, so each pair ends in the position where it began:
    // -180, 540, 1260.
    const struct {
        double angle;
        double end;
    } steps[] = {{60, 0.9}, {540, 0.1}, {780, 0.9}, {1260, 0.1}};
    for (const auto& step : steps) {
        EXPECT_DOUBLE_EQ(arc->rotation_degrees(), step.angle);
        EXPECT_NEAR(arc->trim_to(), step.end, 1e-9);
        EXPECT_EQ(arc->trim_from(), 0);
        EXPECT_EQ(arc->animation(), (view::Animation{view::Animation::Curve::linear, 1.0}));
        // Half-way through a step nothing new starts.
        loop_.advance(500ms);
        EXPECT_DOUBLE_EQ(arc->rotation_degrees(), step.angle);
        loop_.advance(500ms);
    }
}

TEST_F(AnimatedMarksTest, ASpinnerTakenOffTheScreenMidStepStartsNoFurtherStep) {
    auto spinner = Spinner::make(dependencies_.ui);
    comeOnScreen(*spinner);
    // Laid out again (a redraw), it keeps its one animation.
    spinner->did_layout({0, 0, 80, 80});
    loop_.run_until_idle();
    // Halfway into the second step, so a timer is pending when the spinner goes.
    loop_.advance(1500ms);
    EXPECT_EQ(scope_.size(), 1u);

    // A weak pointer shows whether the running task keeps the view alive; it must not, or the
    // spinner would turn for ever.
    std::weak_ptr<view::StackView> gone = spinner;
    spinner.reset();
    loop_.run_until_idle();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(scope_.size(), 0u);
    // The timer has to be gone at once, not merely left to fire without effect.
    EXPECT_EQ(loop_.clock().pending(), 0u);
}

TEST_F(AnimatedMarksTest, TheCheckmarkWaitsHalfASecondThenDrawsItselfWithinHalfASecond) {
    auto mark = Checkmark::make(dependencies_.ui);
    auto paths = findAll<view::PathView>(mark);
    ASSERT_EQ(paths.size(), 2u);
    // The tick is the base the circle lies over.
    auto tick = paths[0];
    auto circle = paths[1];
    EXPECT_EQ(circle->stroke().width, 2);
    EXPECT_EQ(tick->stroke().cap, view::LineCap::round);
    EXPECT_EQ(tick->fixed_width(), 14);
    EXPECT_EQ(tick->fixed_height(), 9);

    // An invisible 43-point circle and no tick.
    const auto expectStart = [&] {
        EXPECT_EQ(circle->fixed_width(), 43);
        EXPECT_EQ(circle->fixed_height(), 43);
        EXPECT_EQ(circle->opacity(), 0);
        EXPECT_EQ(tick->trim_to(), 0);
    };
    expectStart();
    comeOnScreen(*mark);
    loop_.run_until_idle();
    // One millisecond short of the half-second wait, so nothing may have changed yet.
    loop_.advance(499ms);
    expectStart();

    loop_.advance(1ms);
    EXPECT_EQ(circle->fixed_width(), 28);
    EXPECT_EQ(circle->fixed_height(), 28);
    EXPECT_EQ(circle->opacity(), 1);
    EXPECT_EQ(tick->trim_to(), 1);
    const view::Animation easeOut{view::Animation::Curve::easeOut, 0.5};
    EXPECT_EQ(circle->animation(), easeOut);
    EXPECT_EQ(tick->animation(), easeOut);
    // Once per appearance: nothing is left to run.
    EXPECT_EQ(loop_.clock().pending(), 0u);
    loop_.run_until_idle();
    EXPECT_EQ(scope_.size(), 0u);
}

// Stopping the scope 200 ms into the 500 ms wait must jump to the final look, since a mark left at
// its start would be invisible.
TEST_F(AnimatedMarksTest, ACheckmarkWhoseWaitIsCutShortStillEndsDrawn) {
    auto mark = Checkmark::make(dependencies_.ui);
    comeOnScreen(*mark);
    loop_.run_until_idle();
    loop_.advance(200ms);
    scope_.request_stop();
    loop_.run_until_idle();
    auto paths = findAll<view::PathView>(mark);
    // The tick, then the circle over it.
    EXPECT_EQ(paths[1]->opacity(), 1);
    EXPECT_EQ(paths[1]->fixed_width(), 28);
    EXPECT_EQ(paths[0]->trim_to(), 1);
}

void expectPoints(const std::vector<view::Point>& actual, const std::vector<view::Point>& expected) {
    // A fatal check, as differing lengths would make the loop read past the end of the shorter
    // list.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << i;
    }
}

TEST_F(AnimatedMarksTest, TheTickIsTwoStrokesThatDrawFromTheLeft) {
    expectPoints(Check::path({0, 0, 14, 9}), {{1, 4.5}, {5.6, 9}, {14, 0}});
    // The start's x stays 1 in a rectangle placed elsewhere.
    expectPoints(Check::path({10, 20, 14, 9}), {{1, 4.5}, {5.6, 29}, {24, 20}});

    // Half drawn, the tick has its first stroke and a part of the second; undrawn, nothing at all.
    const auto tick = Check::path({0, 0, 14, 9});
    const auto half = view::trimmed_polyline(tick, 0, 0.5);
    // The strokes are about 6.4 and 12.3 long, so half of the 18.7 total ends some 2.9 into the
    // second: two whole corners and one cut point.
    ASSERT_EQ(half.size(), 3u);
    expectPoints({half[0], half[1]}, {{1, 4.5}, {5.6, 9}});
    EXPECT_GT(half[2].x, 5.6);
    EXPECT_LT(half[2].x, 14);
    EXPECT_TRUE(view::trimmed_polyline(tick, 0, 0).empty());
    expectPoints(view::trimmed_polyline(tick, 0, 1), tick);
}

TEST_F(AnimatedMarksTest, TheLogoTakesItsFrameAndTheSpaceAboveWhateverTheImage) {
    auto logo = TavitLogo::make("/bundle/Contents/Resources");
    EXPECT_EQ(logo->padding(), (view::Insets{24, 0, 0, 0}));
    ASSERT_EQ(logo->subviews().size(), 1u);
    const auto& frame = logo->subviews()[0];
    EXPECT_EQ(frame->fixed_width(), 64);
    EXPECT_EQ(frame->fixed_height(), 32);
    auto images = findAll<view::ImageView>(logo);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->name(), "/bundle/Contents/Resources/tavit.png");
    // The image sets no width of its own; the 64 by 32 frame around it decides the space, so a
    // different picture cannot shift the layout.
    EXPECT_FALSE(images[0]->fixed_width().has_value());
}

}  // namespace
}  // namespace tavit::app::ui
