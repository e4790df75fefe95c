#include "tavit/view/Controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/view/Published.h"
#include "tavit/view/View.h"
#include "tavit/view/ViewHosting.h"

namespace tavit::platform::view {
namespace {

TEST(Controls, TapsReachOnlyEnabledViewsAndHoverAlternates) {
    auto button = std::make_shared<ButtonView>("Go", Font{"Inter-Regular_Medium", 13});
    int taps = 0;
    std::vector<bool> hovers;
    button->set_tap_handler([&] { ++taps; });
    button->set_hover_handler([&](bool inside) { hovers.push_back(inside); });

    button->tap();
    button->set_enabled(false);
    button->tap();
    EXPECT_EQ(taps, 1);

    button->hover(true);
    button->hover(true);
    button->hover(false);
    button->hover(false);
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
    EXPECT_TRUE(button->is_kind_of(kViewClass));
}

TEST(Controls, AChangeReachesTheNearestObserverUpTheTree) {
    auto text = std::make_shared<TextView>("Hello", Font{"Inter-Regular", 14}, Color{"frameText"});
    auto inner = std::make_shared<StackView>(Axis::horizontal);
    auto root = std::make_shared<StackView>(Axis::vertical);
    inner->add_subview(text);
    root->add_subview(inner);
    std::vector<std::string> heard;
    root->set_change_observer([&](View& changed) { heard.push_back("root:" + changed.class_name()); });
    text->notify_changed();
    inner->set_change_observer([&](View& changed) { heard.push_back("inner:" + changed.class_name()); });
    text->notify_changed();
    EXPECT_EQ(heard, (std::vector<std::string>{"root:NSTextField", "inner:NSTextField"}));
}

TEST(Published, SubscribersHearTheCurrentValueThenEveryLaterOneUntilCancelled) {
    Published<int> value(1);
    std::vector<int> first;
    std::vector<int> second;
    Subscription keep = value.subscribe([&](int v) { first.push_back(v); });
    Subscription once;
    once = value.subscribe([&](int v) {
        second.push_back(v);
        if (v == 2) {
            once.cancel();
        }
    });
    value.set(2);
    value.set(2);
    {
        Subscription dropped = value.subscribe([&](int v) { first.push_back(-v); });
    }
    value.set(3);
    EXPECT_EQ(first, (std::vector<int>{1, 2, 2, -2, 3}));
    EXPECT_EQ(second, (std::vector<int>{1, 2}));
    EXPECT_EQ(value.get(), 3);
}

TEST(Published, WillSetSubscribersHearEverySetBeforeTheValueChanges) {
    Published<std::optional<std::string>> value(std::nullopt);
    std::vector<std::string> heard;
    Subscription before = value.subscribe_will_set([&](const std::optional<std::string>& next) {
        heard.push_back("will " + next.value_or("null") + " over " + value.get().value_or("null"));
    });
    Subscription after = value.subscribe(
        [&](const std::optional<std::string>& now) { heard.push_back("did " + now.value_or("null")); });
    value.set("256");
    value.set("256");
    value.set(std::nullopt);
    before.cancel();
    value.set("7");
    EXPECT_EQ(heard,
              (std::vector<std::string>{"did null", "will 256 over null", "did 256", "will 256 over 256",
                                        "did 256", "will null over 256", "did null", "did 7"}));
}

TEST(Controls, GreysAndHexColoursReadBackAsSrgbValues) {
    EXPECT_EQ(Color::grey(31).name, "#1F1F1F");
    EXPECT_EQ(Color::grey(250).rgb(), (Color::Rgb{250, 250, 250}));
    EXPECT_EQ(Color{"#0a7FfF"}.rgb(), (Color::Rgb{10, 127, 255}));
    for (const char* notValue : {"frameText", "#12345", "#12345G", "", "123456#"}) {
        EXPECT_FALSE(Color{notValue}.rgb()) << notValue;
    }
}

}  // namespace
}  // namespace tavit::platform::view

namespace tavit::platform::view {
namespace {

TEST(Controls, LayoutIsReportedOncePerFrameAndMeasuredInANamedSpace) {
    auto bar = std::make_shared<StackView>(Axis::horizontal);
    auto group = std::make_shared<StackView>(Axis::horizontal);
    auto button = std::make_shared<StackView>(Axis::horizontal);
    group->add_subview(button);
    bar->add_subview(group);
    auto root = make_view("NSView", {bar});
    bar->set_coordinate_space("controlBar");
    root->set_frame({500, 300, 800, 600});
    bar->set_frame({100, 10, 200, 48});
    group->set_frame({40, 8, 80, 32});

    std::vector<Rect> reports;
    button->set_layout_handler([&](View& laidOut) { reports.push_back(laidOut.frame_in("controlBar")); });
    button->did_layout({4, 0, 32, 32});
    button->did_layout({4, 0, 32, 32});
    button->did_layout({6, 0, 32, 32});
    EXPECT_EQ(reports, (std::vector<Rect>{{44, 8, 32, 32}, {46, 8, 32, 32}}));
    // Without the named space the frame is in the root's terms.
    EXPECT_EQ(button->frame_in("elsewhere"), (Rect{146, 18, 32, 32}));
}

TEST(Controls, ColoursByValueAndHostingInTheTree) {
    EXPECT_EQ(Color::srgb(38, 38, 38).name, "#262626");
    EXPECT_EQ(Color::srgb(66, 166, 95).name, "#42A65F");
    EXPECT_EQ(Color::srgb(300, -4, 16).rgb(), (Color::Rgb{255, 0, 16}));
    EXPECT_EQ(Color::grey(57), Color::srgb(57, 57, 57));
    EXPECT_TRUE(Color::clear().is_clear());
    EXPECT_FALSE(Color::clear().rgb());
    // A picture in a fixed frame, with the symbol shown when it cannot be read.
    const auto picture = ImageView::picture("/icons/qr-code.png", "image-missing", {20, 20});
    EXPECT_EQ(picture->source(), ImageView::Source::file);
    EXPECT_EQ(picture->name(), "/icons/qr-code.png");
    EXPECT_EQ(picture->fallback_symbol(), "image-missing");
    EXPECT_EQ(picture->fixed_width(), 20);
    EXPECT_EQ(picture->fixed_height(), 20);
    EXPECT_FALSE(ImageView::system_symbol("xmark")->fallback_symbol());

    auto container = make_view("NSStackView");
    auto hosted = make_view("NSHostingView");
    ViewHosting hosting;
    const LayoutConstraint trailing{
        hosted.get(),    LayoutConstraint::Attribute::trailing, LayoutConstraint::Relation::equal,
        container.get(), LayoutConstraint::Attribute::trailing, 0};
    hosting.attach(hosted, container, {trailing});
    EXPECT_EQ(hosted->superview(), container.get());
    EXPECT_FALSE(hosted->translates_autoresizing_mask());
    EXPECT_EQ(container->constraints(), std::vector<LayoutConstraint>{trailing});
    hosting.detach(hosted);
    hosting.detach(hosted);
    EXPECT_TRUE(container->subviews().empty());
    EXPECT_TRUE(container->constraints().empty());
}

TEST(Controls, APolylineTrimmedToAPartOfItsLengthStartsAndEndsBetweenItsPoints) {
    // An L of length 20: 10 down, then 10 across.
    const std::vector<Point> ell{{0, 0}, {0, 10}, {10, 10}};
    const struct {
        double from;
        double to;
        std::vector<Point> part;
    } cases[] = {
        {0, 1, ell},
        {0, 0.25, {{0, 0}, {0, 5}}},
        {0.25, 0.75, {{0, 5}, {0, 10}, {5, 10}}},
        {0.5, 1, {{0, 10}, {10, 10}}},
        {-1, 2, ell},  // clamped to the whole
        {0, 0, {}},    // nothing drawn, not even a cap
        {0.6, 0.4, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmed_polyline(ell, c.from, c.to), c.part) << c.from << ".." << c.to;
    }
    EXPECT_TRUE(trimmed_polyline({{3, 3}, {3, 3}}, 0, 1).empty());
    EXPECT_TRUE(trimmed_polyline({}, 0, 1).empty());
}

}  // namespace
}  // namespace tavit::platform::view
