/*
 * Tests the sidebar from the outside: its view tree, its reaction to hovering and clicking, and
 * what it sends to the page, the pasteboard and telemetry. A test builds the view through the
 * fixture, changes the model or touches a view, runs the loop and then reads the new tree or the
 * recording fakes. Running the loop matters, because model changes reach the tree and the page
 * only then. Time moves only when a test advances a clock, so the notice and the loading times are
 * checked to the millisecond.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "SidebarFixture.h"
#include "tavit/addin/sidebar/BranchesPopover.h"

namespace tavit::addin::sidebar::testing {
namespace {

class SidebarTest : public SidebarFixture {};

TEST_F(SidebarTest, HeaderAndFooterFollowTheColourSchemeAndTheirFixedMeasures) {
    // Grey levels expected for one scheme. The glyph has the background's grey, so the cross looks
    // cut out of the circle.
    struct Case {
        ColorScheme scheme;
        int background;
        int circle;
        int glyph;
    };
    for (const Case& c : {Case{ColorScheme::light, 250, 123, 250}, Case{ColorScheme::dark, 31, 145, 31}}) {
        SCOPED_TRACE(c.background);
        // Replaces the view of the previous scheme, while the recording fakes carry on.
        makeView(std::nullopt, c.scheme);
        ASSERT_EQ(tree_->identifier(), SidebarView::kIdentifier);
        EXPECT_EQ(tree_->decoration().fill, pv::Color::grey(c.background));
        EXPECT_TRUE(tree_->fills_width() && tree_->fills_height());

        const auto header = byId(tree_, SidebarView::kHeaderIdentifier);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->fixed_height(), 27);
        EXPECT_EQ(header->padding(), (pv::Insets{0, 12, 0, 12}));
        const auto* title =
            dynamic_cast<const pv::TextView*>(byId(tree_, SidebarView::kTitleIdentifier).get());
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), "Tavit (stage)");
        EXPECT_EQ(title->font(), pv::Font::system(13, pv::FontWeight::semibold));
        EXPECT_TRUE(title->fills_width());

        const auto close = byId(tree_, SidebarView::kCloseIdentifier);
        ASSERT_TRUE(close);
        EXPECT_EQ(close->fixed_width(), 16);
        EXPECT_EQ(close->fixed_height(), 16);
        EXPECT_EQ(close->superview()->padding(), (pv::Insets{0, 0, 0, 3}));
        // The circle of 14 points sits inside the 16-point area that takes the click.
        const auto circle = byId(tree_, SidebarView::kCloseCircleIdentifier);
        EXPECT_EQ(circle->fixed_width(), 14);
        EXPECT_TRUE(circle->clips_to_circle());
        EXPECT_EQ(circle->decoration().fill, pv::Color::grey(c.circle));
        const auto* glyph = dynamic_cast<const pv::ImageView*>(circle->subviews().at(0).get());
        ASSERT_TRUE(glyph);
        EXPECT_EQ(glyph->name(), "xmark");
        EXPECT_EQ(glyph->tint(), pv::Color::grey(c.glyph));
        EXPECT_EQ(glyph->symbol_font(), pv::Font::system(8, pv::FontWeight::heavy));

        // No footer: the web view is the last row and takes the space.
        EXPECT_FALSE(byId(tree_, SidebarView::kFooterIdentifier));
        EXPECT_EQ(tree_->subviews().back()->identifier(), SidebarView::kWebViewIdentifier);
        EXPECT_TRUE(tree_->subviews().back()->fills_height());

        // The footer's row exists only once there is a text, so it is looked up after the loop has
        // run and the tree has been rebuilt.
        model_->footer.set("Version 1.2.3 · Support ID 01HZY");
        loop_.run_until_idle();
        const auto footer = byId(tree_, SidebarView::kFooterIdentifier);
        ASSERT_TRUE(footer);
        EXPECT_EQ(footer->padding(), pv::Insets::all(4));
        EXPECT_EQ(texts(footer), (std::vector<std::string>{"Version 1.2.3 · Support ID 01HZY"}));
        footer->hover(true);
        EXPECT_EQ(cursors_.stack(), (std::vector<pv::Cursor>{pv::Cursor::pointingHand}));
        // Entering pushes a cursor and leaving pops it. The stack is shared by both rounds, so one
        // left behind would also spoil the second scheme's check.
        footer->hover(false);
        EXPECT_TRUE(cursors_.stack().empty());
    }
}

TEST_F(SidebarTest, TheBranchIconShowsOnlyWithABranchNameAndHoverOpensItsPopover) {
    struct Case {
        const char* name;
        std::optional<config::GitBranches> branches;
        std::vector<std::string> popover;  // empty: no icon
    };
    // The second row separates "no branches" from "branches without names": both must hide the
    // icon. In the last two rows the first name is the sidebar's and the second the wall's, and a
    // missing name leaves out its label too.
    const std::vector<Case> cases{
        {"no branches", std::nullopt, {}},
        {"both names none", config::GitBranches{}, {}},
        {"wall only",
         config::GitBranches{std::nullopt, "feature/wall"},
         {"Git branches", "Wall:", "feature/wall"}},
        {"both",
         config::GitBranches{"fix: a, b & c", "main"},
         {"Git branches", "Sidebar:", "fix: a, b & c", "Wall:", "main"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeView(c.branches);
        const auto icon = byId(tree_, SidebarView::kBranchesIdentifier);
        ASSERT_EQ(static_cast<bool>(icon), !c.popover.empty());
        if (!icon) {
            continue;
        }
        // The popover's content hangs on the icon even while it is closed, so its texts can be
        // read before any hover.
        EXPECT_EQ(texts(icon->popover()), c.popover);
        EXPECT_FALSE(icon->popover_shown());
        icon->hover(true);
        loop_.run_until_idle();
        EXPECT_TRUE(view_->showingBranchesPopover());
        // The hover led to a new tree, so the icon is fetched again; the earlier pointer would
        // still show the old state.
        EXPECT_TRUE(byId(tree_, SidebarView::kBranchesIdentifier)->popover_shown());
        byId(tree_, SidebarView::kBranchesIdentifier)->hover(false);
        loop_.run_until_idle();
        EXPECT_FALSE(byId(tree_, SidebarView::kBranchesIdentifier)->popover_shown());
    }
    // The rows: bold label, monospaced body name, 1 point of padding; the whole popover 15.
    const auto popover = BranchesPopover{{"dev", std::nullopt}}.body();
    EXPECT_EQ(popover->padding(), pv::Insets::all(15));
    const auto row = byId(popover, "sidebarBranch");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->padding(), pv::Insets::all(1));
    // Casting to a reference throws if the child is no text view, which fails the test without a
    // separate check. The label is the first child, the name the second.
    EXPECT_EQ(dynamic_cast<const pv::TextView&>(*row->subviews()[0]).font().weight, pv::FontWeight::bold);
    EXPECT_TRUE(dynamic_cast<const pv::TextView&>(*row->subviews()[1]).font().monospaced);
}

// The sidebar must not keep its pane alive, and a click after the pane has gone must do no harm.
TEST_F(SidebarTest, CloseActsOnlyWhileTheTaskPaneLives) {
    makeView();
    byId(tree_, SidebarView::kCloseIdentifier)->tap();
    EXPECT_EQ(pane_->closes, 1);
    std::weak_ptr<ClosingPane> weak = pane_;
    pane_.reset();
    // The fixture held the last owning pointer. Were the model or the view an owner too, the pane
    // would still live and the second tap would prove nothing.
    ASSERT_TRUE(weak.expired());
    byId(tree_, SidebarView::kCloseIdentifier)->tap();  // nothing to reach, nothing happens
}

TEST_F(SidebarTest, AFooterClickCopiesOnceAndShowsTheNoticeForTwoSeconds) {
    makeView();
    model_->copySupportIdToClipboard();  // no footer: nothing
    EXPECT_TRUE(pasteboard_.writes().empty());

    model_->footer.set("1.2.3 (456) · 01HZY");
    loop_.run_until_idle();
    // The pointer is already over the footer when it is clicked, so the click swaps the footer for
    // the notice beneath a pushed cursor.
    byId(tree_, SidebarView::kFooterIdentifier)->hover(true);
    byId(tree_, SidebarView::kFooterIdentifier)->tap();
    loop_.run_until_idle();
    // The notice's footer is a new view under the pointer: leaving it gives the arrow back.
    EXPECT_EQ(cursors_.stack(), (std::vector<pv::Cursor>{pv::Cursor::pointingHand}));
    // The view that pushed the cursor has been replaced. The new one must pop it, or the hand
    // would stay for good.
    byId(tree_, SidebarView::kFooterIdentifier)->hover(false);
    EXPECT_TRUE(cursors_.stack().empty());
    EXPECT_EQ(texts(byId(tree_, SidebarView::kFooterIdentifier)),
              (std::vector<std::string>{"Support ID was copied to the clipboard."}));
    byId(tree_, SidebarView::kFooterIdentifier)->tap();  // while the notice shows: ignored
    loop_.run_until_idle();
    // One write after two taps, and it is the original text: a second copy would have put the
    // notice itself on the pasteboard.
    EXPECT_EQ(pasteboard_.writes(), (std::vector<std::string>{"1.2.3 (456) · 01HZY"}));

    // Stops one millisecond short of two seconds, where the notice must still stand; the next
    // millisecond brings the old footer back.
    loop_.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(model_->footer.get(), "Support ID was copied to the clipboard.");
    loop_.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(model_->footer.get(), "1.2.3 (456) · 01HZY");
    EXPECT_EQ(texts(byId(tree_, SidebarView::kFooterIdentifier)),
              (std::vector<std::string>{"1.2.3 (456) · 01HZY"}));
    EXPECT_EQ(pasteboard_.writes().size(), 1U);
}

// A pane without a sidebar view keeps a model without an environment: its footer never copies and stays.
TEST_F(SidebarTest, AModelWithoutAnEnvironmentKeepsItsFooterAndCopiesNothing) {
    // Without an environment the model has neither a loop nor a pasteboard to use, so the copy has
    // to return without touching the footer.
    const std::shared_ptr<SidebarModel> bare = SidebarModel::make(std::nullopt);
    bare->footer.set("1.2.3 (456) · 01HZY");
    bare->copySupportIdToClipboard();
    loop_.advance(SidebarModel::kNoticeDuration);
    EXPECT_EQ(bare->footer.get(), "1.2.3 (456) · 01HZY");
    EXPECT_TRUE(pasteboard_.writes().empty());
}

TEST_F(SidebarTest, EveryUpdatePostsTheCurrentSlideIdNullIncludedAndTheAddressLoadsOnce) {
    makeView();
    ASSERT_TRUE(webView_);
    ASSERT_EQ(webView_->loads.size(), 1U);
    EXPECT_EQ(webView_->loads[0].url, "https://sidebar.test/app");
    // The sidebar's host API is on the web view's content controller.
    EXPECT_TRUE(webView_->controller.has_handler("insertSlides"));

    // The loop runs after each change so that each becomes an update of its own. Set together, the
    // values could merge into one, and the page would not hear them all.
    model_->slideId.set("256");
    loop_.run_until_idle();
    model_->slideId.set(std::nullopt);
    loop_.run_until_idle();
    model_->slideId.set("257");
    loop_.run_until_idle();
    model_->footer.set("1.2.3 · 01HZY");  // the slide is unchanged: the page hears it again
    loop_.run_until_idle();
    // Four updates, four messages: the cleared slide is sent as null, and the footer change
    // repeats 257.
    EXPECT_EQ(postedSlideIds(), (std::vector<std::string>{"256", "null", "257", "257"}));
    EXPECT_EQ(webView_->loads.size(), 1U);

    // Torn down: the coordinator is disposed and later changes reach nothing.
    view_->dismantle();
    // The later change must add no fifth message. TearDown dismantles this view again, so
    // dismantling twice has to be harmless.
    model_->slideId.set("300");
    loop_.run_until_idle();
    EXPECT_EQ(postedSlideIds().size(), 4U);
    EXPECT_FALSE(webView_->controller.has_handler("insertSlides"));
}

// Two clock steps of 750 ms part the measures: the frame is done after the first, at 750, and the
// page reports itself loaded after the second, at 1500, both counted from the start of navigation.
TEST_F(SidebarTest, LoadTelemetryCarriesWholeMillisecondsAndIsSentWhenMarkLoadedArrives) {
    makeView();
    const auto navigation = webView_->navigation();
    navigation->did_start_provisional_navigation();
    clocks_.advance(std::chrono::milliseconds(750));
    navigation->did_finish_navigation();
    loop_.run_until_idle();
    // The end of navigation alone sends nothing; the event waits for the page's own signal.
    EXPECT_TRUE(destination_->data().empty());
    clocks_.advance(std::chrono::milliseconds(750));
    view_->coordinator()->hostApi()->didLoad();
    loop_.run_until_idle();
    const auto data = destination_->data();
    ASSERT_EQ(data.size(), 1U);
    EXPECT_EQ(destination_->events(), (std::vector<std::string>{"initialization"}));
    EXPECT_EQ(data[0]["component"], "sidebar");
    EXPECT_EQ(data[0]["payloadVersion"], 3);
    EXPECT_EQ(data[0]["status"], "success");
    // Passes when the key is absent and also when it is present but null.
    EXPECT_FALSE(data[0].contains("additionalInfo") && !data[0]["additionalInfo"].is_null());
    EXPECT_EQ(data[0]["frame_loading_time_ms"], 750);
    EXPECT_TRUE(data[0]["frame_loading_time_ms"].is_number_integer());
    EXPECT_EQ(data[0]["component_loading_time_ms"], 1500);

    // Without a telemetry client the load is only logged.
    telemetry_.reset();
    // Takes seconds, 0.75 and 1.5, where the event carries milliseconds. With the client reset,
    // the call must neither crash nor add a second event.
    view_->coordinator()->didLoad(0.75, 1.5);
    loop_.run_until_idle();
    EXPECT_EQ(destination_->data().size(), 1U);
}

}  // namespace
}  // namespace tavit::addin::sidebar::testing
