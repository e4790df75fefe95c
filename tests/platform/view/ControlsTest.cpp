#include "tavit/view/Controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/view/Published.h"
#include "tavit/view/View.h"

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
