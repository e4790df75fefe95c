/*
 * Covers sleeping tasks on virtual and real clocks: the order of wake-ups, the executor a sleeper
 * comes back on, and cancellation before, during and from outside the sleep. The helper coroutines
 * sleep and then leave a mark, in a log or a flag, so a missing mark shows that the step after the
 * sleep did not run. Tests on the loop's own clock move time by hand with advance, while the
 * SteadyClock tests wait for the handle to be done.
 */
#include "tavit/async/SleepFor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/SteadyClock.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::async {
namespace {

using namespace std::chrono_literals;

// name is taken by value and so lives in the coroutine's frame; clock and log are raw pointers and
// must outlive the task.
Task<void> sleep_then_record(Clock* clock, Clock::duration delay, std::vector<std::string>* log,
                             std::string name) {
    co_await sleep_for(*clock, delay);
    log->push_back(name);
}

TEST(SleepTest, CancelledSleepEndsAtOnceAndTheNextStepNeverRuns) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    std::vector<std::string> log;
    auto handle = scope.spawn(loop, sleep_then_record(&loop.clock(), 1h, &log, "after sleep"));
    loop.run_until_idle();
    ASSERT_FALSE(handle.done());
    EXPECT_EQ(loop.clock().pending(), 1u);

    handle.cancel();
    loop.run_until_idle();  // no time passes
    EXPECT_TRUE(handle.done());
    EXPECT_EQ(loop.clock().pending(), 0u);  // the timer went with it
    // Goes past the one-hour deadline, so a timer left behind by the cancellation would show up as
    // a log entry.
    loop.advance(2h);
    EXPECT_TRUE(log.empty());

    bool cancelled = false;
    // The result is fetched only after the task has ended, so the outcome has to outlast the run
    // itself.
    auto result = handle.result();
    // The result carries the cancellation.
    struct Probe {
        static Task<void> run(OneShot<void> result, bool* cancelled) {
            try {
                co_await result;
            } catch (const TaskCancelled&) {
                *cancelled = true;
            }
        }
    };
    scope.spawn(loop, Probe::run(result, &cancelled));
    loop.run_until_idle();
    EXPECT_TRUE(cancelled);
}

TEST(SleepTest, SleepOfATaskCancelledBeforeItStartsNeverSuspends) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    std::vector<std::string> log;
    auto handle = scope.spawn(loop, sleep_then_record(&loop.clock(), 1s, &log, "after sleep"));
    // The start is still queued on the loop here, so the coroutine body meets the cancellation at
    // its very first sleep and no timer is left pending.
    handle.cancel();
    loop.run_until_idle();
    EXPECT_TRUE(handle.done());
    EXPECT_EQ(loop.clock().pending(), 0u);
    EXPECT_TRUE(log.empty());
}

// The second sleep is measured from the first wake-up: 5 ms, then 5 + 5 = 10 ms.
Task<void> sleep_twice(Clock* clock, std::vector<std::string>* log) {
    co_await sleep_for(*clock, 5ms);
    log->push_back("chain 5");
    co_await sleep_for(*clock, 5ms);
    log->push_back("chain 10");
}

TEST(SleepTest, AdvancingTheVirtualClockFiresTimersInDeadlineOrder) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    std::vector<std::string> log;
    scope.spawn(loop, sleep_then_record(&loop.clock(), 30ms, &log, "30"));
    scope.spawn(loop, sleep_then_record(&loop.clock(), 12ms, &log, "12"));
    scope.spawn(loop, sleep_then_record(&loop.clock(), 20ms, &log, "20"));
    scope.spawn(loop, sleep_twice(&loop.clock(), &log));
    loop.run_until_idle();

    // Runs to 15 ms. The timer for 10 ms does not exist until the one for 5 ms has fired, so
    // advance has to stop at each deadline and run the woken task before it moves on; one jump to
    // 15 would log "chain 10" after "12".
    loop.advance(15ms);
    EXPECT_EQ(log, (std::vector<std::string>{"chain 5", "chain 10", "12"}));
    // 15 + 14 = 29 ms, which passes 20 but stays just short of 30.
    loop.advance(14ms);
    EXPECT_EQ(log.back(), "20");
    EXPECT_EQ(log.size(), 4u);
    // Exactly 30 ms: a timer fires when its deadline is reached, not only once it is passed.
    loop.advance(1ms);
    EXPECT_EQ(log, (std::vector<std::string>{"chain 5", "chain 10", "12", "20", "30"}));
}

Task<void> sleep_on_pool(Clock* clock, ThreadPool* pool, bool* on_pool_after) {
    co_await switch_to(*pool);
    co_await sleep_for(*clock, 1ms);
    *on_pool_after = pool->running_in_this_thread();
}

TEST(SleepTest, RealClockResumesTheSleeperOnItsOwnExecutor) {
    AsyncScope scope("test");
    SteadyClock clock;
    ThreadPool pool("test-pool", 1);
    ManualMainLoop loop;
    // A plain bool written on the pool's thread, so it is read only after the handle has been seen
    // done.
    bool on_pool_after = false;
    auto handle = scope.spawn(loop, sleep_on_pool(&clock, &pool, &on_pool_after));
    tavit::testing::waitUntil(loop, [&] { return handle.done(); });
    EXPECT_TRUE(on_pool_after);
    pool.close();
    clock.stop();
}

Task<void> sleep_long(Clock* clock, bool* woke) {
    co_await sleep_for(*clock, 1h);
    *woke = true;
}

TEST(SleepTest, RealClockCancellationFromAnotherThreadEndsTheSleepAtOnce) {
    AsyncScope scope("test");
    SteadyClock clock;
    ManualMainLoop loop;
    bool woke = false;
    auto handle = scope.spawn(loop, sleep_long(&clock, &woke));
    // Takes the task into its sleep first, so the cancellation meets a sleep already under way.
    loop.run_until_idle();
    std::thread canceller([&] { handle.cancel(); });
    const auto start = std::chrono::steady_clock::now();
    tavit::testing::waitUntil(loop, [&] { return handle.done(); });
    canceller.join();
    // A generous bound for slow machines, yet far below the hour that an uncancelled sleep would
    // take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(woke);
    clock.stop();
}

}  // namespace
}  // namespace tavit::platform::async
