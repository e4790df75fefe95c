/*
 * Checks when_all with coroutines that sleep on a manual clock, so the order in which they finish
 * is set by advance() and not by real time. gather builds the tasks, awaits them together and
 * writes either the results or the error text through pointers to the test's locals. Each test
 * spawns one coroutine into a scope, turns the loop and then looks at those locals.
 */
#include "tavit/async/WhenAll.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/SleepFor.h"

namespace tavit::platform::async {
namespace {

using namespace std::chrono_literals;

Task<int> value_after(Clock* clock, Clock::duration delay, int value) {
    co_await sleep_for(*clock, delay);
    if (value < 0) {
        throw std::runtime_error("negative " + std::to_string(value));
    }
    co_return value;
}

Task<void> gather(Clock* clock, std::vector<int>* out, std::string* error, std::vector<int> values) {
    std::vector<Task<int>> tasks;
    for (int v : values) {
        // A larger magnitude wakes sooner: 10, 30 and 20 sleep 90, 70 and 80 ms, so the finishing
        // order differs from the input order.
        tasks.push_back(value_after(clock, std::chrono::milliseconds(100 - std::abs(v)), v));
    }
    try {
        *out = co_await when_all(std::move(tasks));
    } catch (const std::runtime_error& e) {
        *error = e.what();
    }
}

TEST(WhenAllTest, RunsSideBySideAndGivesResultsInInputOrder) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    std::vector<int> out;
    std::string error;
    auto handle = scope.spawn(loop, gather(&loop.clock(), &out, &error, {10, 30, 20}));
    loop.run_until_idle();
    loop.advance(90ms);  // the longest wait is 90 ms: side by side, not one after another
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(out, (std::vector<int>{10, 30, 20}));
    EXPECT_TRUE(error.empty());
}

TEST(WhenAllTest, FirstFailureIsThrownAfterAllHaveFinished) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    std::vector<int> out;
    std::string error;
    auto handle = scope.spawn(loop, gather(&loop.clock(), &out, &error, {1, -2, -3, 50}));
    loop.run_until_idle();
    loop.advance(98ms);
    EXPECT_FALSE(handle.done()) << "the task with value 1 still sleeps, though -3 and -2 failed";
    loop.advance(1ms);
    ASSERT_TRUE(handle.done());
    // -3 wakes first, at 97 ms, and -2 at 98 ms, yet the error is that of -2: first means first in
    // the input, not in time.
    EXPECT_EQ(error, "negative -2");
    EXPECT_TRUE(out.empty());
}

Task<void> gather_nothing(bool* done) {
    co_await when_all(std::vector<Task<void>>{});
    *done = true;
}

TEST(WhenAllTest, NoTasksFinishesAtOnce) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    bool done = false;
    scope.spawn(loop, gather_nothing(&done));
    loop.run_until_idle();
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace tavit::platform::async
