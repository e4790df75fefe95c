/*
 * Builds buttons, frame texts and links, drives them with taps and hovers as a user would, and
 * checks how they look and when their actions run. A tap only hands the action to the fixture's
 * hand-driven loop, so a test can look at a control between the tap and the run, then let the loop
 * work until it is idle. The fixture's loop, scope and clock reach the buttons through one shared
 * UiContext. Links and frame texts need none of these, and a link is given its cursor stack
 * directly.
 */
#include "tavit/app/ui/AppControls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tavit/app/shell/Application.h"
#include "tavit/app/ui/AppStyle.h"
#include "tavit/app/ui/FixedActionButtons.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Gate.h"
#include "tavit/async/ManualMainLoop.h"

namespace tavit::app::ui {
namespace {

namespace view = platform::view;
using shell::ActionButton;
using shell::AppButtonStyle;

// Counts the run before it suspends, so a test can tell that the action has started while the gate
// still holds it open. The pointers are copied into the coroutine's own frame; what they point to
// must outlive the task.
platform::async::Task<void> waitAtGate(int* runs, platform::async::Gate* gate) {
    ++*runs;
    co_await gate->wait();
}

platform::async::Task<void> nothing() {
    co_return;
}

// Finishes in a single step, so once the loop is idle the count equals the number of actions
// started.
platform::async::Task<void> count(int* runs) {
    ++*runs;
    co_return;
}

class AppControlsTest : public ::testing::Test {
  protected:
    // Closes the loop before the scope, while both still exist: members are destroyed only after
    // this body, and ui_ was built from them.
    ~AppControlsTest() override {
        loop_.close();
        scope_.close();
    }

    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"controls"};
    UiContext ui_{loop_, scope_, loop_.clock()};
};

TEST_F(AppControlsTest, AButtonWithALoadingTitleIgnoresTapsUntilItsActionEnds) {
    int runs = 0;
    platform::async::Gate gate;
    const ActionButton onboarding("Open Onboarding", AppButtonStyle::primary, "Downloading...",
                                  [&] { return waitAtGate(&runs, &gate); });
    auto button = AppButton::make(onboarding, AppButtonStyle::primary, ui_);
    int redraws = 0;
    button->set_change_observer([&](view::View&) { ++redraws; });
    EXPECT_EQ(button->title(), "Open Onboarding");
    EXPECT_FALSE(button->shows_progress());

    // The loop has not run yet at the checks below, so the loading title, the progress and the
    // disabled state must come from the tap itself, not from the action's start.
    button->tap();
    EXPECT_EQ(button->title(), "Downloading...");
    EXPECT_TRUE(button->shows_progress());
    EXPECT_FALSE(button->is_enabled());
    EXPECT_GT(redraws, 0);
    // Takes the action as far as the gate, where it stays: runs is 1 and must still be 1 after the
    // two taps that follow.
    loop_.run_until_idle();
    button->tap();
    button->set_enabled(true);  // even when something re-enables the view, the state still guards it
    button->tap();
    loop_.run_until_idle();
    EXPECT_EQ(runs, 1);

    // Opening the gate lets the action end, but the button gets its title back only when the loop
    // runs again.
    gate.open();
    loop_.run_until_idle();
    EXPECT_EQ(button->title(), "Open Onboarding");
    EXPECT_FALSE(button->shows_progress());
    EXPECT_TRUE(button->is_enabled());

    // A further tap must start the action again, which shows that the guard ends with the action
    // and does not make the button single-use.
    button->tap();
    loop_.run_until_idle();
    EXPECT_EQ(runs, 2);
}

TEST_F(AppControlsTest, AButtonWithoutALoadingTitleRunsEveryTapAndStaysEnabled) {
    int runs = 0;
    auto button = AppButton::make(
        "Check installation", AppButtonStyle::secondary, std::nullopt, [&] { return count(&runs); }, ui_);
    // Two taps before the loop runs at all: with no loading title nothing drops the second one, so
    // both are waiting and the count goes from 0 straight to 2.
    button->tap();
    EXPECT_TRUE(button->is_enabled());
    EXPECT_FALSE(button->shows_progress());
    button->tap();
    EXPECT_EQ(runs, 0);  // the action runs in its own task, after the tap handler returned
    loop_.run_until_idle();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(button->title(), "Check installation");
}

TEST_F(AppControlsTest, StylesAndHoverStatesFollowTheStyleTheViewChooses) {
    struct Case {
        AppButtonStyle style;
        bool hovered;
        const view::Color& background;
        const view::Color& foreground;
        // A secondary button marks the hover by its border alone, from 1 to 2 with the same
        // colours; a primary one has no border and changes its background.
        double border;
    };
    const Case cases[] = {
        {AppButtonStyle::primary, false, AppColor::buttonGreen, AppColor::buttonGreenText, 0},
        {AppButtonStyle::primary, true, AppColor::buttonGreenHovered, AppColor::buttonGreenText, 0},
        {AppButtonStyle::secondary, false, AppColor::buttonWhite, AppColor::buttonWhiteText, 1},
        {AppButtonStyle::secondary, true, AppColor::buttonWhite, AppColor::buttonWhiteText, 2},
    };
    // A flow's secondary button drawn where the view asks for primary draws as primary.
    const ActionButton repair("Repair", AppButtonStyle::secondary, std::nullopt, [] { return nothing(); });
    for (const Case& c : cases) {
        auto button = AppButton::make(repair, c.style, ui_);
        if (c.hovered) {
            button->hover(true);
        } else {
            // Hovering and leaving again, instead of never hovering, shows that the resting look
            // comes back after the pointer has gone.
            button->hover(true);
            button->hover(false);
        }
        EXPECT_EQ(button->background(), c.background);
        EXPECT_EQ(button->foreground(), c.foreground);
        EXPECT_EQ(button->border_width(), c.border);
        // The border colour is the same for both styles; on a primary button the width of 0 keeps
        // it from showing.
        EXPECT_EQ(button->border_color(), AppColor::buttonWhiteBorder);
        EXPECT_EQ(button->corner_radius(), 8);
        EXPECT_EQ(button->min_size(), (view::Size{240, 40}));
        EXPECT_EQ(button->font(), (view::Font{"Inter-Regular_Medium", 13}));
    }
}

TEST_F(AppControlsTest, FrameTextKeepsItsWidthWithOrWithoutABody) {
    auto alone = FrameText::make("Check finished", std::nullopt);
    EXPECT_EQ(alone->fixed_width(), 240);
    // Without a body there is no second, empty text view. The count is asserted before the
    // unchecked cast below, which relies on the subview being there.
    ASSERT_EQ(alone->subviews().size(), 1u);
    const auto& heading = static_cast<const view::TextView&>(*alone->subviews()[0]);
    EXPECT_EQ(heading.text(), "Check finished");
    EXPECT_EQ(heading.font(), (view::Font{"Inter-Regular_Medium", 16}));
    EXPECT_EQ(heading.color(), AppColor::heading);
    EXPECT_EQ(heading.alignment(), view::Alignment::center);

    auto both = FrameText::make("Installation finished", "Tavit is ready to use in PowerPoint.");
    EXPECT_EQ(both->fixed_width(), 240);
    ASSERT_EQ(both->subviews().size(), 2u);
    const auto& body = static_cast<const view::TextView&>(*both->subviews()[1]);
    EXPECT_EQ(body.font(), (view::Font{"Inter-Regular", 14}));
    EXPECT_EQ(body.color(), AppColor::frameText);
    EXPECT_EQ(body.padding(), (view::Insets{10, 2, 2, 2}));
    EXPECT_EQ(body.line_spacing(), 12);
}

TEST_F(AppControlsTest, ALinkPopsTheCursorItPushedWhenThePointerLeavesOrTheLinkGoes) {
    auto cursors = std::make_shared<view::RecordingCursorStack>();
    // The arrow lies at the bottom as a cursor the link did not push, so a pop too many would show
    // as an empty stack.
    cursors->push(view::Cursor::arrow);
    int taps = 0;
    auto link = LinkButton::make(
        "Learn more", [&] { ++taps; }, cursors);
    EXPECT_EQ(link->padding(), view::Insets::all(8));
    auto text = std::static_pointer_cast<view::TextView>(link->subviews().at(0));
    EXPECT_TRUE(text->underlined());
    EXPECT_EQ(text->color(), AppColor::linkDefault);

    text->hover(true);
    EXPECT_EQ(text->color(), AppColor::linkHover);
    EXPECT_EQ(cursors->stack(), (std::vector{view::Cursor::arrow, view::Cursor::pointingHand}));
    text->tap();
    EXPECT_EQ(taps, 1);
    text->hover(false);
    EXPECT_EQ(text->color(), AppColor::linkDefault);
    EXPECT_EQ(cursors->stack(), std::vector{view::Cursor::arrow});

    // The link goes while the pointer is still over it, so no hover(false) ever arrives. The
    // test's own pointer keeps the text view alive after link.reset(), and it has to be released
    // too before the pushed hand is expected to be gone.
    text->hover(true);
    link.reset();
    text.reset();
    EXPECT_EQ(cursors->stack(), std::vector{view::Cursor::arrow});
}

TEST_F(AppControlsTest, TheCloseButtonQuitsTheAppInATaskOfItsOwn) {
    bool stopped = false;
    shell::Application application(loop_, [&] { stopped = true; });
    const ActionButton close = FixedActionButtons::close(Texts::english(), ui_, application);
    EXPECT_EQ(close.title, "Close");
    EXPECT_EQ(close.style, AppButtonStyle::secondary);
    EXPECT_FALSE(close.loadingTitle.has_value());
    // Drawn as primary although the action says secondary: the style passed to make decides, and
    // the action is the same either way.
    auto button = AppButton::make(close, AppButtonStyle::primary, ui_);
    button->tap();
    loop_.run_until_idle();
    EXPECT_TRUE(application.isTerminated());
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace tavit::app::ui
