/*
 * Checks how AppState passes on changes of its active view and how views compare. Subscribers get
 * the current view at once and then each assignment, while will-change observers are called before
 * them and receive no value. The callbacks append to lists or counters, so the tests can compare
 * the exact order of calls.
 */
#include "tavit/app/shell/AppState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavit::app::shell {
namespace {

// Each call makes a button with an identity of its own, so two buttons with the same title are not
// equal. The comparison test depends on this.
ActionButton button(std::string title) {
    return ActionButton(std::move(title), AppButtonStyle::primary, std::nullopt,
                        []() -> platform::async::Task<void> { co_return; });
}

std::string titleOf(const AppState::ActiveView& view) {
    return std::visit(
        [](const auto& payload) -> std::string {
            // Decided at compile time for each view type. A type without a title member, such as
            // Main, yields "main".
            if constexpr (requires { payload.title; }) {
                return payload.title;
            } else {
                return "main";
            }
        },
        view);
}

TEST(AppStateTest, ALateSubscriberFirstReceivesTheCurrentViewThenEveryAssignmentInOrder) {
    AppState state(nullptr, AppState::loadingView());
    state.setActiveView(AppState::Wait{"Checking", "..."});
    std::vector<std::string> received;
    auto subscription =
        state.subscribeActiveView([&](const auto& view) { received.push_back(titleOf(view)); });
    const AppState::Wait same{"Again", "x"};
    // The same view is assigned twice on purpose: equal values are not merged, so "Again" is
    // expected twice.
    state.setActiveView(same);
    state.setActiveView(same);
    state.setActiveView(AppState::Info{"Done", "ok", button("Close")});
    EXPECT_EQ(received, (std::vector<std::string>{"Checking", "Again", "Again", "Done"}));

    AppState fresh(nullptr, AppState::loadingView());
    auto first = fresh.subscribeActiveView([&](const auto& view) {
        EXPECT_EQ(view, (AppState::ActiveView{AppState::Wait{"Loading...", "Please wait"}}));
    });
}

TEST(AppStateTest, ObserversHearBeforeSubscribersAndBothStillSeeTheOldValue) {
    AppState state(nullptr, AppState::loadingView());
    std::vector<std::string> calls;
    auto observer = state.observeWillChange(
        [&] { calls.push_back("will change, holds " + titleOf(state.activeView())); });
    auto subscriber = state.subscribeActiveView([&](const auto& view) {
        calls.push_back("got " + titleOf(view) + ", holds " + titleOf(state.activeView()));
    });
    // Drops the call that subscribing itself caused, leaving only those of the assignment below.
    calls.clear();
    state.setActiveView(AppState::Wait{"Installing", ""});
    EXPECT_EQ(calls, (std::vector<std::string>{"will change, holds Loading...",
                                               "got Installing, holds Loading..."}));
    EXPECT_EQ(titleOf(state.activeView()), "Installing");
}

TEST(AppStateTest, ASubscriptionLastsWhileItsHandleIsHeldEvenWhenDroppedDuringACall) {
    AppState state(nullptr, AppState::loadingView());
    int firstCalls = 0;
    int secondCalls = 0;
    // Empty at first, because the first subscriber is called during its own subscription and
    // already cancels this handle then.
    AppState::Subscription second;
    auto first = state.subscribeActiveView([&](const auto&) {
        ++firstCalls;
        second.cancel();
    });
    second = state.subscribeActiveView([&](const auto&) { ++secondCalls; });
    state.setActiveView(AppState::Wait{"a", "b"});
    // One call at subscription and one for the assignment. During that assignment the first
    // callback cancels the second before its turn, so the second stays at 1.
    EXPECT_EQ(firstCalls, 2);
    EXPECT_EQ(secondCalls, 1);  // the value at subscription only
    first.cancel();
    state.setActiveView(AppState::Wait{"c", "d"});
    EXPECT_EQ(firstCalls, 2);
}

TEST(AppStateTest, ViewsAreEqualByCaseAndPayloadWithButtonsByIdentity) {
    const AppState::ActiveView confirmation =
        AppState::Confirmation{"Update?", std::nullopt, button("Yes"), button("No")};
    const AppState::ActiveView sameTexts =
        AppState::Confirmation{"Update?", std::nullopt, button("Yes"), button("No")};
    const AppState::ActiveView copy = confirmation;
    // The texts match but the buttons were made separately; a copy keeps their identity and stays
    // equal.
    EXPECT_NE(confirmation, sameTexts);
    EXPECT_EQ(confirmation, copy);

    const AppState::ActiveView withoutButton =
        AppState::Error{"Failed", "Try again", "details", std::nullopt};
    const AppState::ActiveView withButton =
        AppState::Error{"Failed", "Try again", "details", button("Close")};
    EXPECT_NE(withoutButton, withButton);
    // Title and text are the same on both sides, so the kind of view has to make the difference.
    EXPECT_NE((AppState::ActiveView{AppState::Wait{"t", "x"}}),
              (AppState::ActiveView{
                  AppState::Info{"t", "x", std::get<AppState::Error>(withButton).actionButton.value()}}));
    EXPECT_EQ((AppState::ActiveView{AppState::Wait{"t", "x"}}),
              (AppState::ActiveView{AppState::Wait{"t", "x"}}));

    ActionButton loading = button("Go");
    ActionButton otherLoading = loading;
    // The copy shares the button's identity, yet a changed loading title is enough to make it
    // unequal.
    otherLoading.loadingTitle = "Going";
    EXPECT_NE(loading, otherLoading);
}

}  // namespace
}  // namespace tavit::app::shell
