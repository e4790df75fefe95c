/*
 * Builds the error and guidance views from plain values and checks what the user would see and
 * what taps and hovering do. The tests search the view tree that body() returns, act on the views
 * found there, and read the effects from the shared fixture's recorded support pages and its
 * presenter. Not every action works at the same moment: "Report issue" needs a turn of the loop,
 * while the details link presents its sheet within the tap.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "tavit/app/ui/ErrorView.h"
#include "tavit/app/ui/GuidanceView.h"

namespace tavit::app::ui {
namespace {

namespace view = platform::view;
using shell::AppButtonStyle;
using testing::button;
using testing::findAll;
using testing::flatten;

// The helpers search the tree by what a user can recognise, an underline or a title, so the tests
// do not depend on where a view sits in the layout.
class MessageViewsTest : public ::testing::Test, public testing::ViewFixture {
  protected:
    // Returns the first underlined text, so it suits views with a single link. It gives null when
    // there is none, which the caller checks before tapping.
    static std::shared_ptr<view::TextView> link(const std::shared_ptr<view::View>& root) {
        for (const auto& text : findAll<view::TextView>(root)) {
            if (text->underlined()) {
                return text;
            }
        }
        return nullptr;
    }
    // Titles must match exactly; with several equal ones the first in tree order wins, and null
    // means no match.
    static std::shared_ptr<view::ButtonView> buttonTitled(const std::shared_ptr<view::View>& root,
                                                          const std::string& title) {
        for (const auto& candidate : findAll<view::ButtonView>(root)) {
            if (candidate->title() == title) {
                return candidate;
            }
        }
        return nullptr;
    }
};

TEST_F(MessageViewsTest, TheErrorViewOffersTheFlowsActionFirstAndThenReportIssueAndTheDetailsLink) {
    const struct {
        std::optional<shell::ActionButton> action;
        std::vector<std::string> controls;
    } cases[] = {
        {std::nullopt, {"button:primary:Report issue", "link:Show error details"}},
        // The flow's button draws primary whatever its own style, and pushes "Report issue" to secondary.
        {button("Go back", AppButtonStyle::secondary),
         {"button:primary:Go back", "button:secondary:Report issue", "link:Show error details"}},
    };
    for (const auto& c : cases) {
        const ErrorView error{"Installation cannot be checked", "Please contact support.", "details",
                              c.action, "Tavit for Mac v1.14.1.3967, instance ID: 42"};
        auto shown = flatten(*error.body(dependencies_));
        // Guards the two indexed reads and the begin() + 2 below, which need at least two items.
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[0], "text:Installation cannot be checked");
        EXPECT_EQ(shown[1], "text:Please contact support.");
        // Compares everything after the title and the suggestion, so a control that is missing,
        // extra or out of order fails.
        EXPECT_EQ(std::vector<std::string>(shown.begin() + 2, shown.end()), c.controls);
    }
}

TEST_F(MessageViewsTest, ReportIssueOpensTheContactFormWithTheErrorDetails) {
    const ErrorView error{"Tavit cannot be installed", "Please contact support.",
                          "Step copy failed ERROR: EACCES", std::nullopt,
                          "Tavit for Mac v1.14.1.3967, instance ID: 42"};
    auto body = error.body(dependencies_);
    buttonTitled(body, "Report issue")->tap();
    EXPECT_TRUE(supportPages_.empty());  // the action runs as a task on the main loop
    loop_.run_until_idle();
    ASSERT_EQ(supportPages_.size(), 1u);
    // The form receives the header in square brackets, a line break, and then the details. The
    // title and the suggestion are not part of it.
    EXPECT_EQ(supportPages_[0],
              "[Tavit for Mac v1.14.1.3967, instance ID: 42]\nStep copy failed ERROR: EACCES");
}

TEST_F(MessageViewsTest, TheDetailsLinkOpensTheSheetAgainAfterItWasClosed) {
    const struct {
        std::string details;
        std::string sheet;
    } cases[] = {
        {"Step copy failed ERROR: EACCES", "[header]\nStep copy failed ERROR: EACCES"},
        {"", "[header]\n"},
    };
    for (const auto& c : cases) {
        // Both cases share one presenter, so the first one's sheets have to be cleared before the
        // counts below hold.
        presenter_->presented.clear();
        const ErrorView error{"Tavit cannot be uninstalled", "Please try again.", c.details, std::nullopt,
                              "header"};
        auto body = error.body(dependencies_);
        auto details = link(body);
        ASSERT_NE(details, nullptr);

        details->tap();
        // The sheet is there without a turn of the loop. With empty details it still shows the
        // header and its line break, "[header]\n".
        EXPECT_EQ(presenter_->presented, std::vector<std::string>{c.sheet});
        presenter_->close();  // the sheet's own Close button
        details->tap();
        // The second tap must present again. If the link still took the sheet for open after
        // close(), the count would stay at 1.
        EXPECT_EQ(presenter_->presented.size(), 2u);
        EXPECT_TRUE(presenter_->shown());

        // The flow moves on while the sheet is up: the sheet goes with the view.
        const int dismissals = presenter_->dismissals;
        // Both pointers have to go: the link found above is part of the tree, and holding it would
        // keep that part alive after the body is released.
        body.reset();
        details.reset();
        // Counted from the value read just before the release, so that closing the sheet earlier
        // does not matter. Exactly one dismissal is expected.
        EXPECT_EQ(presenter_->dismissals, dismissals + 1);
        EXPECT_FALSE(presenter_->shown());
    }
}

TEST_F(MessageViewsTest, TheGuidancePictureShowsItsPreviewWhileThePointerIsOverIt) {
    const GuidanceView guidance{840,
                                350,
                                "Allow Full Disk Access",
                                "Turn on the switch.",
                                "fullDiskAccessGuide",
                                "Open System Settings, find Tavit",
                                button("Open System Settings"),
                                button("Go back")};
    auto body = guidance.body(dependencies_);
    auto images = findAll<view::ImageView>(body);
    ASSERT_EQ(images.size(), 1u);  // the preview is not in the tree until it pops up
    auto picture = images[0];
    EXPECT_EQ(picture->name(), "/bundle/Contents/Resources/fullDiskAccessGuide.png");
    // The picture is the 840 by 350 preview scaled by 2/7: 840 * 2/7 = 240 and 350 * 2/7 = 100, so
    // the proportions stay.
    EXPECT_EQ(picture->fixed_width(), 240);
    EXPECT_EQ(picture->fixed_height(), 100);
    EXPECT_EQ(picture->accessibility_label(), "Open System Settings, find Tavit");
    // The preview hangs on the picture from the start, though the search above did not find it;
    // hovering only switches whether it is shown.
    ASSERT_NE(picture->popover(), nullptr);
    EXPECT_FALSE(picture->popover_shown());

    picture->hover(true);
    EXPECT_TRUE(picture->popover_shown());
    // The preview takes the full size given to the view, not the reduced size of the picture.
    EXPECT_EQ(picture->popover()->fixed_width(), 840);
    EXPECT_EQ(picture->popover()->fixed_height(), 350);
    EXPECT_EQ(picture->popover()->accessibility_label(), "Open System Settings, find Tavit");
    picture->hover(false);
    EXPECT_FALSE(picture->popover_shown());
}

}  // namespace
}  // namespace tavit::app::ui
