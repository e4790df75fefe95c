/*
 * Builds the control bar's view tree without a window and checks its content, tooltips, clicks and
 * placement. Helpers turn the tree into short words, so a whole bar compares with a list of
 * strings. Tests change the coordinator or tap and hover buttons, then look at the tree again;
 * clicks reach the recording walls and the in-memory telemetry. The bar is rebuilt as its state
 * changes, so a button has to be looked up again after a change instead of being kept from before.
 */
#include "tavit/addin/controlbar/ControlBarView.h"

#include <gtest/gtest.h>

#include "ControlBarFixture.h"
#include "tavit/addin/controlbar/ControlBarColors.h"
#include "tavit/addin/controlbar/PresenterControlBarHost.h"

namespace tavit::addin::controlbar::testing {
namespace {

namespace view = platform::view;
using Strings = std::vector<std::string>;

// The bar is the hosting view's first subview. The cast to a reference throws if that view is not
// a stack, so a wrong structure fails the test at once. The result belongs to the current tree and
// should not be kept across a rebuild.
const view::StackView& barOf(const ViewPtr& hosting) {
    return dynamic_cast<const view::StackView&>(*hosting->subviews().at(0));
}

// The first text at or under `root`.
std::string textOf(const view::View& root) {
    if (const auto* text = dynamic_cast<const view::TextView*>(&root)) {
        return text->text();
    }
    // Depth first, in subview order. An empty text counts as nothing found, so the search goes on
    // with the next sibling.
    for (const auto& sub : root.subviews()) {
        if (std::string found = textOf(*sub); !found.empty()) {
            return found;
        }
    }
    return "";
}

// One word per control of the bar: "icon:<file>", "icon:<file>*" when active, "|" for a divider,
// "button:<title>" (+ "(<badge>)"), "[...]" for the centre group.
std::string summary(const view::View& control) {
    // Buttons are recognised by being wrapped in an overlay: the base is the button itself, and a
    // badge or tooltip lies over it. This test has to come first, or an overlay would fall through
    // to the group case at the end.
    if (const auto* overlay = dynamic_cast<const view::OverlayView*>(&control)) {
        const view::View& base = *overlay->base();
        if (base.identifier() == "primary-button") {
            std::string text = "button:" + textOf(base);
            // Starts at 1 because entry 0 is the base, whose text is already in the result.
            // Overlays other than the badge, such as a tooltip, are left out of the word.
            for (std::size_t i = 1; i < overlay->subviews().size(); ++i) {
                if (overlay->subviews()[i]->identifier() == "badge") {
                    text += "(" + textOf(*overlay->subviews()[i]) + ")";
                }
            }
            return text;
        }
        // An active button is told by its outline: a border colour with any name but "clear" adds
        // the star.
        const auto& decoration = dynamic_cast<const view::StackView&>(base).decoration();
        // Cuts the prefix off the identifier, so "icon-button:qr-code.png" becomes "qr-code.png".
        // Any overlay that is not the primary button is taken for an icon button here.
        return base.identifier().substr(std::string("icon-button:").size()) +
               (decoration.border.name != "clear" ? "*" : "");
    }
    if (dynamic_cast<const view::ShapeView*>(&control)) {
        return "|";
    }
    std::string text = "[";
    for (const auto& sub : control.subviews()) {
        // The length is 1 while only the bracket is there, so the first word gets no space before
        // it: "[eye.png lock-open.png]".
        text += (text.size() > 1 ? " " : "") + summary(*sub);
    }
    return text + "]";
}

// Reads the bar's direct children from leading to trailing; a group counts as one word, however
// many buttons it holds.
Strings controls(const ViewPtr& hosting) {
    Strings words;
    for (const auto& sub : barOf(hosting).subviews()) {
        words.push_back(summary(*sub));
    }
    return words;
}

// The icon button of `iconName` (its overlay's base) in the bar as it is now.
ViewPtr iconButton(const ViewPtr& hosting, const std::string& iconName) {
    // Gives null when the bar has no such button. The name is that of the icon shown now, so a
    // button whose state changes its icon is found under a different name afterwards.
    return view::find_first(hosting,
                            [&](const view::View& v) { return v.identifier() == "icon-button:" + iconName; });
}

// Null while no tooltip is shown. The search covers the whole hosting view and returns the first
// match, whichever button it belongs to.
ViewPtr tooltipOf(const ViewPtr& hosting) {
    return view::find_first(hosting, [](const view::View& v) { return v.identifier() == "tooltip"; });
}

// Starts each test with a bar already built in hosting_. The hosting view and the coordinator are
// made first because the bar is built from both, and the icon folder does not exist, so the tests
// work on names and structure without image files.
class ControlBarViewTest : public ControlBarTest {
  protected:
    ControlBarViewTest() {
        hosting_ = std::make_shared<view::View>("ControlBarHostingView");
        coordinator_ = makeCoordinator();
        currentSlide_ = slide("Standard");
        bar_ = ControlBarView::make(coordinator_, "/nonexistent/presenter-view-cache", hosting_);
    }

    void tapIcon(const std::string& iconName) {
        auto button = iconButton(hosting_, iconName);
        // A fatal assertion in a helper leaves the helper alone: the tap is skipped and the
        // calling test carries on with its next line.
        ASSERT_TRUE(button) << iconName;
        button->tap();
    }

    ViewPtr hosting_;
    std::shared_ptr<ControlBarCoordinator> coordinator_;
    std::shared_ptr<ControlBarView> bar_;
};

TEST_F(ControlBarViewTest, TheControlsFollowTheModel) {
    // One row of the table: what to do to the coordinator of a finished bar, and the words the bar
    // must then show.
    struct Case {
        const char* name;
        std::function<void(ControlBarCoordinator&)> arrange;
        Strings expected;
    };
    const Case cases[] = {
        {"standard slide",
         [](ControlBarCoordinator&) {},
         {"tavit-icon.png", "|", "qr-code.png", "|", "button:Show Q&A"}},
        {"Q&A slide",
         [](ControlBarCoordinator& c) { c.updateForSlideType("TavitQA"); },
         {"tavit-icon.png", "|", "qr-code.png", "|", "[double-chevron-up.png check.png reset.png]"}},
        {"Q&A slide, question highlighted",
         [](ControlBarCoordinator& c) {
             c.updateForSlideType("TavitQA");
             // The arguments are results visible, voting locked and question highlighted, in that
             // order. Only the third differs from the row before, and it turns the chevron down
             // and marks it active.
             c.applyControlBarState(true, false, true);
         },
         {"tavit-icon.png", "|", "qr-code.png", "|", "[double-chevron-down.png* check.png reset.png]"}},
        {"poll slide",
         [](ControlBarCoordinator& c) { c.updateForSlideType("TavitPoll"); },
         {"tavit-icon.png", "|", "qr-code.png", "|", "[eye.png lock-open.png]", "|", "button:Show Q&A"}},
        {"poll slide, results hidden and voting locked",
         [](ControlBarCoordinator& c) {
             c.updateForSlideType("TavitPoll");
             // False for the results gives the active eye-off icon and true for locking gives the
             // active closed lock: both buttons are marked in the state that differs from the
             // normal one.
             c.applyControlBarState(false, true, false);
         },
         {"tavit-icon.png", "|", "qr-code.png", "|", "[eye-off.png* lock-closed.png*]", "|",
          "button:Show Q&A"}},
        {"poll slide with the joining instructions shown",
         [](ControlBarCoordinator& c) {
             c.updateForSlideType("TavitPoll");
             // The joining instructions take the place of the poll: its group and the divider
             // before it disappear, though the slide is still a poll slide.
             c.handleToggleJoiningVisible();
         },
         {"tavit-icon.png", "|", "qr-code.png*", "|", "button:Show Q&A"}},
        {"Q&A shown with the toggle",
         [](ControlBarCoordinator& c) { c.handleToggleQaVisible(); },
         {"tavit-icon.png", "|", "qr-code.png", "|", "[double-chevron-up.png check.png reset.png]", "|",
          "button:Hide Q&A"}},
        {"questions disabled",
         [](ControlBarCoordinator& c) { c.model().qaEnabled.set(false); },
         {"tavit-icon.png", "|", "qr-code.png"}},
        {"joining slide",
         [](ControlBarCoordinator& c) { c.updateForSlideType("TavitJoining"); },
         {"tavit-icon.png", "|", "button:Show Q&A"}},
        {"three new questions",
         [](ControlBarCoordinator& c) {
             // Id 3 arrives twice and is counted once, so four calls give a badge of 3.
             for (std::int64_t id : {1, 2, 3, 3}) {
                 c.handleQuestionAdded(id);
             }
         },
         {"tavit-icon.png", "|", "qr-code.png", "|", "button:Show Q&A(3)"}},
        {"a hundred new questions",
         [](ControlBarCoordinator& c) {
             // Ids 0 to 99 are a hundred different questions, the first count that no longer shows
             // as a plain number.
             for (std::int64_t id = 0; id < 100; ++id) {
                 c.handleQuestionAdded(id);
             }
         },
         {"tavit-icon.png", "|", "qr-code.png", "|", "button:Show Q&A(99+)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh coordinator and view for each row keep the state of one case out of the next.
        auto coordinator = makeCoordinator();
        auto hosting = std::make_shared<view::View>("ControlBarHostingView");
        auto bar = ControlBarView::make(coordinator, "/nonexistent", hosting);
        // Runs after the bar was made, so each row also checks that a change in the model reaches
        // a bar already on screen.
        c.arrange(*coordinator);
        EXPECT_EQ(controls(hosting), c.expected);
    }
    // The two sides of the limit: 99 is still written out, 100 becomes "99+".
    EXPECT_EQ(BadgeView::text(99), "99");
    EXPECT_EQ(BadgeView::text(100), "99+");
}

TEST_F(ControlBarViewTest, TooltipsFollowTheStateAndShowOnlyWhileHovered) {
    EXPECT_FALSE(tooltipOf(hosting_));
    iconButton(hosting_, "qr-code.png")->hover(true);
    ASSERT_TRUE(tooltipOf(hosting_));
    EXPECT_EQ(textOf(*tooltipOf(hosting_)), "Show joining instructions");
    // The hover fill shows with the tooltip; the outline only while active.
    EXPECT_EQ(dynamic_cast<view::StackView&>(*iconButton(hosting_, "qr-code.png")).decoration().fill,
              controlBarHoverColor());

    // The tap changes the state while the pointer stays on the button. The tooltip has to survive
    // the rebuild and switch its text without a new hover.
    tapIcon("qr-code.png");
    EXPECT_EQ(textOf(*tooltipOf(hosting_)), "Hide joining instructions");
    EXPECT_EQ(dynamic_cast<view::StackView&>(*iconButton(hosting_, "qr-code.png")).decoration().border,
              controlBarActiveColor());
    iconButton(hosting_, "qr-code.png")->hover(false);
    EXPECT_FALSE(tooltipOf(hosting_));
    EXPECT_EQ(dynamic_cast<view::StackView&>(*iconButton(hosting_, "qr-code.png")).decoration().fill,
              view::Color::clear());

    // Joining instructions off again: the Q&A slide's controls come back.
    coordinator_->updateForSlideType("TavitQA");
    // The tap above had shown the instructions, so this second toggle hides them again. Without it
    // the Q&A group, and check.png with it, would not be in the bar.
    coordinator_->handleToggleJoiningVisible();
    iconButton(hosting_, "check.png")->hover(true);
    EXPECT_EQ(textOf(*tooltipOf(hosting_)), "Mark top question as\nanswered");
}

TEST_F(ControlBarViewTest, ATooltipBeyondTheAllowedEdgeMovesLeftAndItsArrowRightByTheOverflow) {
    // The arguments are the allowed right edge, the button's centre and the tooltip's width.
    // Centred at 200, a tooltip 100 wide ends at 250, which is 30 past 220, so it moves left by
    // 30. Centred at 24 it ends at 74 and stays where it is.
    EXPECT_EQ(tooltipPlacement(220, 200, 100).offsetX, -30);
    EXPECT_EQ(tooltipPlacement(220, 200, 100).arrowOffset, 30);
    EXPECT_EQ(tooltipPlacement(220, 24, 100).offsetX, 0);
    EXPECT_EQ(tooltipPlacement(220, 24, 100).arrowOffset, 0);

    // Lay the bar out as a renderer would: 200 wide, the Q&A toggle's neighbour centred at x = 200.
    hosting_->subviews()[0]->did_layout({0, 0, 200, 48});
    ViewPtr qr = iconButton(hosting_, "qr-code.png");
    // The frame goes on the overlay around the button, since that is what sits in the bar. Its
    // middle is 184 + 32 / 2 = 200.
    qr->superview()->set_frame({184, 8, 32, 32});
    // Reporting a layout is what lets the button measure its centre, so the frame has to be set
    // before it.
    qr->did_layout({0, 0, 32, 32});
    qr->hover(true);

    // First shown with the width of its last showing (none yet), then placed again once measured.
    auto tooltip = tooltipOf(hosting_);
    ASSERT_TRUE(tooltip);
    auto* overlay = dynamic_cast<view::OverlayView*>(tooltip->superview());
    ASSERT_TRUE(overlay);
    // With a width of 0 the tooltip would end at 200 and overflows nothing, so the first placement
    // leaves it unmoved.
    EXPECT_EQ(tooltip->offset().width, 0);
    // Reports the real width of 100. This places the tooltip again, so both the tooltip and its
    // overlay are looked up afresh below.
    tooltip->did_layout({0, 0, 100, 40});

    tooltip = tooltipOf(hosting_);
    overlay = dynamic_cast<view::OverlayView*>(tooltip->superview());
    // Index 1 because the base holds index 0 in the overlay.
    const view::OverlayView::Placement& placement = overlay->placement(1);
    // The same 30 as in the direct call above. With the bar 200 wide, this agrees with an allowed
    // edge of 220, so 20 beyond the bar's own end.
    EXPECT_EQ(tooltip->offset(), (view::Size{-30, -32}));
    EXPECT_EQ(placement.anchor, view::OverlayView::Anchor::bottom);
    // The tooltip must leave the pointer to the button: one that took it could end the very hover
    // that keeps it on screen.
    EXPECT_FALSE(placement.takes_pointer);
    const auto arrow =
        view::find_first(tooltip, [](const view::View& v) { return v.identifier() == "tooltip-arrow"; });
    // The arrow moves right by what the tooltip moved left, so it still points at the button's
    // centre.
    EXPECT_EQ(arrow->offset(), (view::Size{30, -5}));

    // The button keeps the centre measured when it came on screen (the bar was built again meanwhile: the
    // button of now, not the one hovered).
    qr = iconButton(hosting_, "qr-code.png");
    qr->superview()->set_frame({8, 8, 32, 32});
    qr->did_layout({0, 0, 32, 32});
    // The new frame has its centre at 24, which would give an offset of 0. Staying at -30 shows
    // that the first measurement, 200, is still in use.
    EXPECT_EQ(tooltipOf(hosting_)->offset().width, -30);

    // Gone from the bar and back, the button measures itself again.
    tapIcon("tavit-icon.png");
    tapIcon("tavit-icon.png");
    qr = iconButton(hosting_, "qr-code.png");
    qr->superview()->set_frame({8, 8, 32, 32});
    qr->did_layout({0, 0, 32, 32});
    qr->hover(true);
    tooltipOf(hosting_)->did_layout({0, 0, 100, 40});
    // Now the centre of 24 counts: 24 + 50 = 74 lies well inside the edge, so nothing moves.
    EXPECT_EQ(tooltipOf(hosting_)->offset().width, 0);
}

TEST_F(ControlBarViewTest, CollapsingLeavesTheProductButtonAndReportsEachClick) {
    tapIcon("tavit-icon.png");
    EXPECT_TRUE(bar_->isCollapsed());
    // Not even a divider is left beside the one remaining button.
    EXPECT_EQ(controls(hosting_), Strings{"tavit-icon.png"});
    iconButton(hosting_, "tavit-icon.png")->hover(true);
    EXPECT_EQ(textOf(*tooltipOf(hosting_)), "Expand Tavit bar");

    // Expanding brings back what the model calls for now.
    coordinator_->updateForSlideType("TavitPoll");
    tapIcon("tavit-icon.png");
    EXPECT_EQ(controls(hosting_), (Strings{"tavit-icon.png", "|", "qr-code.png", "|",
                                           "[eye.png lock-open.png]", "|", "button:Show Q&A"}));
    // The hover set before the expanding tap still holds, and the text follows the new state.
    EXPECT_EQ(textOf(*tooltipOf(hosting_)), "Collapse Tavit bar");

    const std::vector<common::Json> events = sentEvents();
    // One event for each tap, collapsing and expanding alike, with no text telling the two apart.
    ASSERT_EQ(events.size(), 2u);
    for (const common::Json& event : events) {
        EXPECT_EQ(event["itemName"], "btn-tavit-badge");
        EXPECT_FALSE(event.contains("additional_info"));
    }
}

TEST_F(ControlBarViewTest, HighlightAndLockPostFromTheModelAndLeaveItToThePage) {
    coordinator_->updateForSlideType("TavitQA");
    tapIcon("double-chevron-up.png");
    // The first tap left the model as it was, so the second asks for the same value again instead
    // of for the opposite. The model changes when the page reports its state, not when the button
    // is clicked.
    tapIcon("double-chevron-up.png");
    EXPECT_EQ(walls_->main.posted, (Strings{"setQuestionHighlighted:true", "setQuestionHighlighted:true"}));
    // Highlighting goes to the main wall alone, while locking, further down, goes to both.
    EXPECT_TRUE(walls_->presenter.posted.empty());
    EXPECT_FALSE(coordinator_->model().questionHighlighted.get());

    coordinator_->updateForSlideType("TavitPoll");
    // Drops the two highlight posts so that the lock post can be compared as the complete list.
    walls_->main.posted.clear();
    tapIcon("lock-open.png");
    EXPECT_EQ(walls_->main.posted, Strings{"setPollLocked:true"});
    EXPECT_EQ(walls_->presenter.posted, Strings{"setPollLocked:true"});
    walls_->hasPresenter = false;
    tapIcon("lock-open.png");
    // Still a single entry: with the presenter wall gone, the second tap has nowhere else to go
    // and must not fail.
    EXPECT_EQ(walls_->presenter.posted, Strings{"setPollLocked:true"});

    // Show results asks for the results when they are hidden.
    coordinator_->applyControlBarState(false, true, false);
    tapIcon("eye-off.png");
    EXPECT_EQ(walls_->main.posted.back(), "setPollResultsVisible:true");

    const std::vector<common::Json> events = sentEvents();
    // Two highlight clicks, two lock clicks and one for the results, so indexes 0, 2 and 4 are the
    // first click of each kind. A click is sent even where the model did not change.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0]["itemName"], "btn-highlight-question");
    EXPECT_EQ(events[0]["additional_info"], "highlighted");
    EXPECT_EQ(events[2]["itemName"], "btn-lock-voting");
    EXPECT_EQ(events[4]["itemName"], "btn-show-results");
    EXPECT_EQ(events[4]["additional_info"], "visible");
}

// Follows one bar through the host: making the coordinator, installing the view, installing it
// again and removing it.
TEST_F(ControlBarViewTest, TheHostPlacesOneHostingViewOnThePresenterViewsTrailingEdge) {
    // The telemetry client is handed over as a function, so the host can ask for it when it needs
    // one.
    PresenterControlBarHost host({{[] { return nullptr; }}, "/nonexistent"},
                                 {[this] { return client_; }, nullptr});
    core::ControlBarSetup setup{.slideshowId = "show-2", .wallManager = walls_};
    auto coordinator = host.makeCoordinator(setup);
    auto presenterView = view::make_view("NSStackView");

    host.installView(coordinator, presenterView);
    // A second installation must add neither a second view nor a second pair of constraints, hence
    // the exact counts below.
    host.installView(coordinator, presenterView);
    ASSERT_EQ(presenterView->subviews().size(), 1u);
    EXPECT_EQ(presenterView->subviews()[0], host.hostingView());
    using Attribute = view::LayoutConstraint::Attribute;
    ASSERT_EQ(presenterView->constraints().size(), 2u);
    EXPECT_EQ(presenterView->constraints()[0].attribute, Attribute::centerY);
    EXPECT_EQ(presenterView->constraints()[1].attribute, Attribute::trailing);
    EXPECT_EQ(controls(host.hostingView()).front(), "tavit-icon.png");

    coordinator->trackInitialized();
    // Takes out the constraints together with the view. It reports nothing by itself: the single
    // event checked below comes from trackInitialized().
    host.removeView();
    EXPECT_TRUE(presenterView->subviews().empty());
    EXPECT_TRUE(presenterView->constraints().empty());
    const std::vector<common::Json> events = sentEvents();
    ASSERT_EQ(events.size(), 1u);
    // The slideshow id given in the setup is what the telemetry reports as its entity.
    EXPECT_EQ(events[0]["entityId"], "show-2");
}

}  // namespace
}  // namespace tavit::addin::controlbar::testing
