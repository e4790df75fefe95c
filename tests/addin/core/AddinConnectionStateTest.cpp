/*
 * Tests the gate that holds tasks back until the add-in is connected. Small coroutines wait at the
 * gate and write down their name once they are through, so the order of the names shows who
 * resumed and when. Nothing runs until the manual loop is turned, so each test starts its waiters,
 * turns the loop, and only then checks or opens the gate.
 */
#include "tavit/addin/core/AddinConnectionState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"

namespace tavit::addin::core {
namespace {

// The name is taken by value and so lives in the coroutine's frame; the two pointers have to
// outlive the wait.
platform::async::Task<void> waitAndRecord(AddinConnectionState* state, std::vector<std::string>* order,
                                          std::string name) {
    co_await state->waitUntilConnected();
    order->push_back(name);
}

class AddinConnectionStateTest : public ::testing::Test {
  protected:
    ~AddinConnectionStateTest() override {
        // The loop is closed before the scope, and both while state and order still exist, since a
        // task that is still waiting points to them.
        loop.close();
        scope.close();
    }
    void start(const std::string& name) { scope.spawn(loop, waitAndRecord(&state, &order, name)); }

    platform::async::ManualMainLoop loop;
    platform::async::AsyncScope scope{"test"};
    AddinConnectionState state;
    std::vector<std::string> order;
};

TEST_F(AddinConnectionStateTest, WaitersResumeOnceInArrivalOrder) {
    start("A");
    start("B");
    start("C");
    loop.run_until_idle();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(state.waiting(), 3u);

    state.markConnected();
    loop.run_until_idle();
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(state.waiting(), 0u);

    // The list of waiters is empty by now, so opening again must change nothing.
    state.markConnected();
    loop.run_until_idle();
    EXPECT_EQ(order.size(), 3u) << "a second opening resumes nobody again";
    EXPECT_TRUE(state.isConnected());
}

TEST_F(AddinConnectionStateTest, AWaiterAfterTheOpeningGoesOnAtOnce) {
    state.markConnected();
    // Started after the opening, so it must pass without ever being counted as waiting.
    start("late");
    loop.run_until_idle();
    EXPECT_EQ(order, std::vector<std::string>{"late"});
    EXPECT_EQ(state.waiting(), 0u);
}

TEST_F(AddinConnectionStateTest, WithoutAConnectionWaitersWaitForGood) {
    start("A");
    loop.run_until_idle();
    // Moves the manual clock on by a year without real waiting, which would set off a hidden time
    // limit.
    loop.advance(std::chrono::hours(24 * 365));
    EXPECT_TRUE(order.empty());
    // The task is still held by the scope: it neither finished nor was dropped.
    EXPECT_EQ(scope.size(), 1u);
}

}  // namespace
}  // namespace tavit::addin::core
