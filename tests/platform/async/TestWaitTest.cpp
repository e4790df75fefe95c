// The tests' own waits (tavit/testing/Wait.h, GlibWait.h): a wait that runs out fails the case where it
// waited and nothing of the case runs after it, not even its tear-down; one that is met returns at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tavit/async/ManualMainLoop.h"
#include "tavit/testing/GlibWait.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::async {
namespace {

using namespace std::chrono_literals;

constexpr int kWentOn = 3;

// Ends the process with its own status if the case goes on or tears down after a wait that ran out.
struct WentOn {
    ~WentOn() { std::_Exit(kWentOn); }
};

TEST(TestWaitDeathTest, AWaitThatRunsOutEndsTheCaseWhereItWaited) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            WentOn tornDown;
            ManualMainLoop loop;
            loop.post([] {});
            tavit::testing::waitUntil(
                loop, [] { return false; }, "the check's end", 50ms);
            std::_Exit(kWentOn);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "TestWaitTest.cpp:[0-9]+: waited 50 ms for the check's end in vain");
    EXPECT_EXIT(
        {
            WentOn tornDown;
            tavit::testing::waitUntilInMainContext([] { return false; }, "the page", 50ms);
            std::_Exit(kWentOn);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "waited 50 ms for the page in vain");
}

// A condition that turns true on another thread, with nothing posted to the loop or the context, is seen.
TEST(TestWaitTest, AConditionMetOnAnotherThreadEndsTheWait) {
    std::atomic<bool> done{false};
    std::thread other([&] {
        std::this_thread::sleep_for(100ms);
        done = true;
    });
    ManualMainLoop loop;
    tavit::testing::waitUntil(loop, [&] { return done.load(); });
    done = false;
    std::thread again([&] {
        std::this_thread::sleep_for(100ms);
        done = true;
    });
    tavit::testing::waitUntilInMainContext([&] { return done.load(); });
    other.join();
    again.join();
}

}  // namespace
}  // namespace tavit::platform::async
