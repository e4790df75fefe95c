/*
 * Exercises the shutdown of a Runtime while its tasks are parked on a gate, a timer or an outside
 * completion. Each helper coroutine holds a TrackedRun, so the shared atomic counter shows when
 * its frame is destroyed, whether it ran to its end or was dropped while suspended. The tests
 * first drive the loops until the tasks are known to be parked, then shut down and compare the
 * counters, the scope sizes and the pending timers. One test keeps a second runtime going beside
 * the first, and another resumes a completion after the executor is gone.
 */
#include "tavit/async/Runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/Gate.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/OneShot.h"
#include "tavit/async/SleepFor.h"
#include "tavit/async/Strand.h"
#include "tavit/async/VirtualClock.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::async {
namespace {

using namespace std::chrono_literals;

// Counts destructions, to see that shutdown frees frames that can no longer run.
struct TrackedRun {
    // Copying is deleted so that one frame accounts for exactly one increment.
    explicit TrackedRun(std::atomic<int>* destroyed) : destroyed(destroyed) {}
    TrackedRun(const TrackedRun&) = delete;
    ~TrackedRun() { ++*destroyed; }
    std::atomic<int>* destroyed;
};

// tracked is built before the suspension, so destroying the parked frame runs its destructor
// although the coroutine never gets past the wait.
Task<void> wait_forever(Gate* gate, std::atomic<int>* destroyed) {
    TrackedRun tracked(destroyed);
    co_await gate->wait();
}

// Here tracked is built after the hop, so this frame is counted only if the task has really
// reached the strand before it is destroyed.
Task<void> sleep_on_actor(Strand* strand, Clock* clock, std::atomic<int>* destroyed) {
    co_await switch_to(*strand);
    TrackedRun tracked(destroyed);
    co_await sleep_for(*clock, 1h);
}

Task<void> expect_result(TaskHandle<int> handle, int expected, bool* matched) {
    *matched = co_await handle.result() == expected;
}

TEST(RuntimeTest, ShutdownJoinsThreadsDropsTimersAndFreesSuspendedTasks) {
    ManualMainLoop main;
    std::atomic<int> destroyed{0};
    Gate never;
    // Nobody advances this clock, so the one-hour sleep cannot end by itself and only the shutdown
    // can remove its timer.
    VirtualClock clock;
    {
        RuntimeOptions options;
        options.clock = &clock;
        Runtime runtime(main, options);
        Strand actor(runtime.utility());
        runtime.scope().spawn(main, wait_forever(&never, &destroyed));
        auto sleeper =
            runtime.scope().spawn(runtime.utility(), sleep_on_actor(&actor, &runtime.clock(), &destroyed));
        main.run_until_idle();
        tavit::testing::waitUntil(main, [&] { return never.waiting() == 1; });
        // The sleeper gets to its timer through the utility pool and the strand, so an idle main
        // loop does not prove that it is parked. Without this wait the shutdown could come before
        // tracked exists, and the count of 2 below would not be reliable.
        tavit::testing::waitUntil(main, [&] { return clock.pending() == 1; });

        runtime.shutdown();
        EXPECT_EQ(destroyed.load(), 2);
        // A task destroyed while suspended never finished, so its handle does not report it as
        // done.
        EXPECT_FALSE(sleeper.done());
        EXPECT_EQ(clock.pending(), 0u) << "the sleeper's timer went with its frame";

        bool ran = false;
        main.post([&] { ran = true; });
        runtime.utility().post([&] { ran = true; });
        main.run_until_idle();
        EXPECT_FALSE(ran) << "posts after shutdown are dropped";
        runtime.shutdown();  // idempotent
    }
}

// Needs two executors to finish: the gate lets it go on, then the hop needs a pool that still
// accepts work. That shows the surviving runtime has kept its threads, not just its frame.
Task<int> wait_then_hop(Gate* gate, Executor* pool, std::atomic<int>* destroyed) {
    TrackedRun tracked(destroyed);
    co_await gate->wait();
    co_await switch_to(*pool);
    co_return 7;
}

TEST(RuntimeTest, ShuttingOneRuntimeDownLeavesTheTasksOfAnotherRunningToTheirEnd) {
    ManualMainLoop main_a;
    ManualMainLoop main_b;
    VirtualClock clock_a;
    VirtualClock clock_b;
    Gate never;
    Gate later;
    std::atomic<int> destroyed_a{0};
    std::atomic<int> destroyed_b{0};
    Runtime a(main_a, RuntimeOptions{1, 1, &clock_a});
    Runtime b(main_b, RuntimeOptions{1, 1, &clock_b});
    a.scope().spawn(main_a, wait_forever(&never, &destroyed_a));
    auto survivor = b.scope().spawn(main_b, wait_then_hop(&later, &b.utility(), &destroyed_b));
    main_a.run_until_idle();
    main_b.run_until_idle();
    // Both tasks must be parked before the shutdown, or the counters below would say nothing about
    // suspended frames; hence ASSERT instead of EXPECT.
    ASSERT_EQ(never.waiting(), 1u);
    ASSERT_EQ(later.waiting(), 1u);

    a.shutdown();
    EXPECT_EQ(destroyed_a.load(), 1);
    EXPECT_EQ(a.scope().size(), 0u);
    EXPECT_EQ(destroyed_b.load(), 0) << "the other runtime's task was destroyed";
    EXPECT_EQ(b.scope().size(), 1u);

    later.open();
    tavit::testing::waitUntil(main_b, [&] { return survivor.done(); });
    EXPECT_EQ(destroyed_b.load(), 1);
    EXPECT_EQ(b.scope().size(), 0u);
    bool seven = false;
    // The survivor's frame is already destroyed at this point, so the 7 comes from what the handle
    // still holds.
    b.scope().spawn(main_b, expect_result(survivor, 7, &seven));
    main_b.run_until_idle();
    EXPECT_TRUE(seven);
}

Task<void> await_outside(OneShot<int> completion, std::atomic<int>* destroyed) {
    TrackedRun tracked(destroyed);
    co_await completion;
}

// An outside completion (the web engine answering a script, a dialog closing) may arrive after the owner of
// the awaiting task shut its runtime down and destroyed the executor the task ran on: it must find the
// task gone and leave the executor alone. Under AddressSanitizer a touch of the freed executor fails here.
TEST(RuntimeTest, ACompletionAfterShutdownTouchesNeitherTheTaskNorItsDestroyedExecutor) {
    std::atomic<int> destroyed{0};
    OneShot<int> late;
    {
        auto main = std::make_unique<ManualMainLoop>();
        Runtime runtime(*main);
        runtime.scope().spawn(*main, await_outside(late, &destroyed));
        main->run_until_idle();
        runtime.shutdown();
        EXPECT_EQ(destroyed.load(), 1) << "the parked task went with the shutdown";
        // The loop is freed while runtime is still in scope, which is why the shutdown has to come
        // first.
        main.reset();
    }
    // True means that this was the first resumption, not that a task was there to receive the
    // value.
    EXPECT_TRUE(late.resume(42));
    EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
}  // namespace tavit::platform::async
