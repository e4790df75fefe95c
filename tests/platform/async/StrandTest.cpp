/*
 * Shows that a strand runs the calls into one actor one at a time, and that a call suspended on an
 * await does not hold the strand. Actor keeps its plain fields next to the strand that guards
 * them, and each helper coroutine hops onto that strand before it touches them. The first test
 * floods one actor from many threads and looks for overlaps and lost updates; the second reads the
 * order of entries in the actor's log.
 */
#include "tavit/async/Strand.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/OneShot.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::async {
namespace {

// State touched only on the actor's strand: plain fields, so an overlap is a data race that the
// thread sanitizer reports, besides the explicit overlap counter.
struct Actor {
    explicit Actor(Executor& pool) : strand(pool) {}
    Strand strand;
    int calls = 0;
    // Calls currently between their increment and decrement, and the highest such number seen.
    // Both are atomic so that they stay correct even when the strand fails to keep calls apart.
    std::atomic<int> inside{0};
    std::atomic<int> most_inside{0};
    std::vector<std::string> log;
};

Task<void> actor_call(Actor* actor) {
    co_await switch_to(actor->strand);
    TAVIT_CHECK_ON(actor->strand);
    int now = ++actor->inside;
    int seen = actor->most_inside.load();
    // Raises the maximum without a lock. A failed exchange reloads seen with the current value, so
    // the loop ends once now is stored or another call has stored at least as much.
    while (now > seen && !actor->most_inside.compare_exchange_weak(seen, now)) {
    }
    // Read and write are split on purpose: two overlapping calls could both read 5 and both write
    // 6, and the final total would come out short.
    int before = actor->calls;
    std::this_thread::yield();  // widen the window an overlap would need
    actor->calls = before + 1;
    --actor->inside;
}

TEST(StrandTest, CallsIntoOneActorFromManyThreadsNeverOverlap) {
    AsyncScope scope("test");
    ThreadPool pool("test-pool", 4);
    ThreadPool callers("test-callers", 4);
    Actor actor(pool);
    constexpr int kThreads = 8;
    constexpr int kCallsEach = 200;
    // Sized up front so the vector never reallocates while the threads write to it. Each thread
    // fills its own range: thread 2, call 5 writes slot 2 * 200 + 5 = 405.
    std::vector<TaskHandle<void>> handles(kThreads * kCallsEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCallsEach; ++i) {
                handles[t * kCallsEach + i] = scope.spawn(callers, actor_call(&actor));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // No task runs on this loop; it is there because waitUntil needs one to turn.
    ManualMainLoop waiter;
    tavit::testing::waitUntil(waiter, [&] {
        for (auto& h : handles) {
            if (!h.done()) {
                return false;
            }
        }
        return true;
    });
    EXPECT_EQ(actor.most_inside.load(), 1);
    callers.close();
    pool.close();
    // 8 * 200 = 1600 calls. The field is a plain int, so it is read only after all handles are
    // done and both pools are closed.
    EXPECT_EQ(actor.calls, kThreads * kCallsEach);
}

Task<void> call_awaiting_io(Actor* actor, OneShot<int> io) {
    co_await switch_to(actor->strand);
    TAVIT_CHECK_ON(actor->strand);
    actor->log.push_back("slow call starts");
    // The log is touched again right after this await, so the task has to come back on the strand,
    // not on the thread that calls resume.
    int bytes = co_await io;  // gives the actor up while the transfer is in flight
    actor->log.push_back("slow call resumes with " + std::to_string(bytes));
}

Task<void> quick_call(Actor* actor) {
    co_await switch_to(actor->strand);
    TAVIT_CHECK_ON(actor->strand);
    actor->log.push_back("quick call");
}

TEST(StrandTest, ActorCallSuspendedOnIoLetsOtherCallsOfThatActorRun) {
    AsyncScope scope("test");
    ThreadPool pool("test-pool", 2);
    ManualMainLoop loop;
    Actor actor(pool);
    OneShot<int> io;
    auto slow = scope.spawn(loop, call_awaiting_io(&actor, io));
    // Both hop from the loop in this order, so the strand runs the slow call first.
    auto quick = scope.spawn(loop, quick_call(&actor));
    // io has no result yet, so quick can finish only if the suspended slow call has let go of the
    // strand.
    tavit::testing::waitUntil(loop, [&] { return quick.done(); });
    EXPECT_FALSE(slow.done());
    io.resume(512);
    tavit::testing::waitUntil(loop, [&] { return slow.done(); });
    pool.close();
    ASSERT_EQ(actor.log.size(), 3u);
    EXPECT_EQ(actor.log[0], "slow call starts");
    EXPECT_EQ(actor.log[1], "quick call");
    EXPECT_EQ(actor.log[2], "slow call resumes with 512");
}

}  // namespace
}  // namespace tavit::platform::async
