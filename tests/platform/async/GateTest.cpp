/*
 * Tests the gate that tasks wait at until it opens. Most cases spawn tasks on a manual loop and
 * compare the log and the number of items the loop ran, which tells a queued resumption from an
 * inline one. The last case uses a real pool to check where a waiter resumes.
 */
#include "tavit/async/Gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/Strand.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::async {
namespace {

Task<void> wait_at_gate(Gate* gate, std::vector<std::string>* log, std::string name) {
    co_await gate->wait();
    log->push_back(name);
}

TEST(GateTest, ResumesWaitersInArrivalOrderEachOnceThroughTheExecutorNeverInline) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    Gate gate;
    std::vector<std::string> log;
    for (const char* name : {"A", "B", "C"}) {
        scope.spawn(loop, wait_at_gate(&gate, &log, name));
    }
    // This first run takes each task to its wait; before it, no task has started and nobody is
    // waiting at the gate.
    loop.run_until_idle();
    EXPECT_EQ(gate.waiting(), 3u);

    gate.open();
    EXPECT_TRUE(log.empty()) << "open() must not resume waiters inline";
    EXPECT_EQ(gate.waiting(), 0u);
    // Three items for three waiters: each resumption is an item of its own on the loop. open()
    // already emptied the waiting list, so a second opening has nobody to resume.
    EXPECT_EQ(loop.run_until_idle(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C"}));

    gate.open();  // a second opening finds nobody
    EXPECT_EQ(loop.run_until_idle(), 0u);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_TRUE(gate.is_open());
}

TEST(GateTest, WaitingOnAnOpenGateContinuesWithoutSuspending) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    Gate gate;
    gate.open();
    std::vector<std::string> log;
    scope.spawn(loop, wait_at_gate(&gate, &log, "late"));
    EXPECT_EQ(loop.run_until_idle(), 1u);  // the task's start only, no second turn
    EXPECT_EQ(log, (std::vector<std::string>{"late"}));
}

TEST(GateTest, WaitersOfAGateThatNeverOpensStaySuspended) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    Gate gate;
    std::vector<std::string> log;
    auto handle = scope.spawn(loop, wait_at_gate(&gate, &log, "never"));
    // Even a day of loop time does not end the wait; only open() would.
    loop.advance(std::chrono::hours(24));
    EXPECT_FALSE(handle.done());
    EXPECT_TRUE(log.empty());
}  // the loop destroys the suspended frame

// Moves to the strand before waiting, so the executor it waits from differs from the one it was
// spawned on.
Task<void> wait_on_strand(Gate* gate, Strand* strand, bool* resumed_on_strand) {
    co_await switch_to(*strand);
    co_await gate->wait();
    *resumed_on_strand = strand->running_in_this_thread();
}

TEST(GateTest, EachWaiterResumesOnItsOwnExecutor) {
    AsyncScope scope("test");
    ThreadPool pool("test-pool", 2);
    Strand strand(pool);
    ManualMainLoop loop;
    Gate gate;
    bool resumed_on_strand = false;
    auto handle = scope.spawn(loop, wait_on_strand(&gate, &strand, &resumed_on_strand));
    // Opening the gate before the task waits at it would let the task pass without suspending, and
    // the test would no longer show where a waiter resumes. The main thread calls open(), so a
    // true flag means the resumption was sent to the strand.
    tavit::testing::waitUntil(loop, [&] { return gate.waiting() == 1; });
    gate.open();
    tavit::testing::waitUntil(loop, [&] { return handle.done(); });
    pool.close();
    EXPECT_TRUE(resumed_on_strand);
}

}  // namespace
}  // namespace tavit::platform::async
