/*
 * Builds update bars and inspects the view tree that body() returns, with no window involved. The
 * first test finds texts and buttons by their wording and taps the buttons, the second walks the
 * subviews by position to pin the layout, and the third compares the icons of two bars. The
 * actions write to locals of the test, which are read right after each tap, so the checks count on
 * tap() running its action before it returns.
 */
#include "tavit/addin/core/UpdateMessageBarView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavit::addin::core {
namespace {

namespace view = platform::view;

// A button is judged by its title alone and never tried as a text. Callers cast the result to the
// kind they expect, so a match of the other kind gives them null.
std::shared_ptr<view::View> findTitled(const std::shared_ptr<view::View>& root, const std::string& title) {
    return view::find_first(root, [&](const view::View& candidate) {
        if (const auto* button = dynamic_cast<const view::ButtonView*>(&candidate)) {
            return button->title() == title;
        }
        if (const auto* text = dynamic_cast<const view::TextView*>(&candidate)) {
            return text->text() == title;
        }
        return false;
    });
}

TEST(UpdateMessageBarViewTest, ShowsItsTextsAndEachButtonCallsItsActionOncePerPress) {
    int updates = 0;
    std::vector<std::string> postponed;
    // The identifier given here comes back in two places: on the body view and as the argument of
    // the postpone action.
    const UpdateMessageBarView bar{std::string(kUpdateMessageBarIdentifier), [&] { ++updates; },
                                   [&](const std::string& identifier) { postponed.push_back(identifier); }};
    const auto body = bar.body();
    EXPECT_EQ(body->identifier(), kUpdateMessageBarIdentifier);

    for (const char* title : {"Tavit Update", "Updates for Tavit are ready to be applied."}) {
        SCOPED_TRACE(title);
        auto found = std::dynamic_pointer_cast<view::TextView>(findTitled(body, title));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->color().name, kUpdateBarTextColor);
        EXPECT_EQ(found->font().size, 12);
        EXPECT_TRUE(found->font().is_system());
    }
    EXPECT_EQ(std::dynamic_pointer_cast<view::TextView>(findTitled(body, "Tavit Update"))->font().weight,
              view::FontWeight::semibold);
    auto update = std::dynamic_pointer_cast<view::ButtonView>(findTitled(body, "Update Now"));
    auto later = std::dynamic_pointer_cast<view::ButtonView>(findTitled(body, "Later"));
    // Both pointers are dereferenced from here on, so a missing button has to end the test now.
    ASSERT_TRUE(update && later);
    EXPECT_EQ(update->foreground().name, kUpdateBarButtonTextColor);
    EXPECT_EQ(later->foreground().name, kUpdateBarButtonTextColor);

    update->tap();
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(postponed.empty());
    later->tap();
    EXPECT_EQ(postponed, std::vector<std::string>{std::string(kUpdateMessageBarIdentifier)});
    EXPECT_EQ(updates, 1);
    // The view neither disables its buttons nor removes itself.
    update->tap();
    // One more press takes the count from 1 to 2, so presses are neither merged nor limited to the
    // first.
    EXPECT_EQ(updates, 2);
    EXPECT_TRUE(update->is_enabled());
    EXPECT_EQ(body->subviews().size(), 2U);
}

TEST(UpdateMessageBarViewTest, TheRowIsThirtyPointsHighWithTheLineUnderIt) {
    // The bar is a temporary that is gone after this statement, while its views are used to the
    // end of the test. What body() returns must therefore not depend on the bar still existing.
    const auto body = UpdateMessageBarView{"bar", {}, {}}.body();
    auto stack = std::dynamic_pointer_cast<view::StackView>(body);
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->axis(), view::Axis::vertical);
    EXPECT_EQ(stack->spacing(), 0.0);
    ASSERT_EQ(body->subviews().size(), 2U);
    auto row = std::dynamic_pointer_cast<view::StackView>(body->subviews()[0]);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->axis(), view::Axis::horizontal);
    // The same 30 is checked as laid-out frame, minimum and fixed height, so a new height has to
    // reach all three.
    EXPECT_EQ(row->frame().height, 30);
    EXPECT_EQ(row->min_size().height, 30);
    EXPECT_EQ(row->fixed_height(), 30);
    EXPECT_TRUE(row->fills_width());
    EXPECT_EQ(row->padding(), view::Insets::all(9));
    EXPECT_EQ(row->decoration().fill.name, "#FFF7E1");
    EXPECT_EQ(row->decoration().gradient_end.name, "#FAF2DC");
    EXPECT_TRUE(row->clips_to_bounds());
    ASSERT_EQ(row->subviews().size(), 6U);
    EXPECT_EQ(row->subviews()[0]->frame(), (view::Rect{0, 0, 16, 16}));
    auto line = std::dynamic_pointer_cast<view::ShapeView>(body->subviews()[1]);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->fill().name, "#C8C2B0");
    EXPECT_EQ(line->size().height, 1);
    EXPECT_TRUE(line->fills_width());
    // With no spacing in the stack, the line starts where the row ends: 0 + 30 = 30.
    EXPECT_EQ(line->frame().y, 30);
    // Pressing a button of a bar made without actions does nothing.
    std::dynamic_pointer_cast<view::ButtonView>(findTitled(body, "Later"))->tap();
}

TEST(UpdateMessageBarViewTest, EveryBarSharesOneDecodedPngIcon) {
    const auto first = UpdateMessageBarView{"a", {}, {}}.body();
    const auto second = UpdateMessageBarView{"b", {}, {}}.body();
    auto icon = [](const std::shared_ptr<view::View>& body) {
        // The path is the body's first child, the row, and then the row's first child. The cast
        // gives null if that child is not an image view.
        return std::dynamic_pointer_cast<view::ImageView>(body->subviews()[0]->subviews()[0]);
    };
    ASSERT_TRUE(icon(first) && icon(second));
    EXPECT_EQ(icon(first)->source(), view::ImageView::Source::data);
    EXPECT_EQ(icon(first)->content_mode(), view::ImageView::ContentMode::fit);
    // Addresses are compared, not contents, so two equal copies of the bytes would fail here.
    EXPECT_EQ(icon(first)->data().get(), icon(second)->data().get());
    EXPECT_EQ(icon(first)->data().get(), UpdateMessageBarView::icon().get());
    const std::vector<std::uint8_t>& png = *icon(first)->data();
    ASSERT_GT(png.size(), 24U);
    // Byte 0 of a PNG signature is not a letter, so the name is read from bytes 1 to 3.
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    // IHDR: 32 by 32, 8-bit RGBA.
    auto be32 = [&](std::size_t at) {
        // The most significant byte comes first, so the bytes 0, 0, 0, 32 give 32.
        return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    };
    // The 8-byte signature, the 4-byte chunk length and the 4-byte chunk type come first, so the
    // width is at 8 + 4 + 4 = 16 and the height at 20.
    EXPECT_EQ(be32(16), 32);
    EXPECT_EQ(be32(20), 32);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
}

}  // namespace
}  // namespace tavit::addin::core
