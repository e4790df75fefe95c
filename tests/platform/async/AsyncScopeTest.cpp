#include "tavit/async/AsyncScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tavit/async/Gate.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/OneShot.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/async/SleepFor.h"
#include "tavit/async/Strand.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/async/VirtualClock.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::async {
namespace {

using namespace std::chrono_literals;

// Counts destructions: every frame the scope held must end or be destroyed, none may leak.
struct Tracked {
    explicit Tracked(std::atomic<int>* destroyed) : destroyed(destroyed) {}
    Tracked(const Tracked&) = delete;
    ~Tracked() { ++*destroyed; }
    std::atomic<int>* destroyed;
};

// An actor with background work of its own: a strand, and the scope that owns what it starts.
class Poller {
  public:
    Poller(Executor& pool, Clock& clock) : strand_(pool, "poller"), scope_("poller"), clock_(&clock) {}

    AsyncScope& scope() { return scope_; }
    Strand& strand() { return strand_; }

    // Polls until cancelled; a cancelled poll records that it wound down.
    Task<void> poll(std::atomic<int>* destroyed) {
        co_await switch_to(strand_);
        TAVIT_CHECK_ON(strand_);
        Tracked tracked(destroyed);
        try {
            co_await sleep_for(*clock_, 1h);
        } catch (const TaskCancelled&) {
            wound_down = true;
        }
    }
    // Waits for an event that does not see the stop.
    Task<void> wait_for(Gate* gate, std::atomic<int>* destroyed) {
        co_await switch_to(strand_);
        TAVIT_CHECK_ON(strand_);
        Tracked tracked(destroyed);
        co_await gate->wait();
        resumed_after_close = true;
    }

    bool wound_down = false;  // touched on the strand only
    bool resumed_after_close = false;

  private:
    Strand strand_;
    AsyncScope scope_;
    Clock* clock_;
};

Task<void> never_started([[maybe_unused]] std::unique_ptr<Tracked> tracked) {
    co_return;
}

TEST(AsyncScopeTest, ClosingAnActorsScopeCancelsAndJoinsItsWorkAndLeaksNothing) {
    ThreadPool pool("test-pool", 2);
    ThreadPool closed_pool("test-closed", 1);
    closed_pool.close();
    VirtualClock clock;
    Gate gate;
    std::atomic<int> destroyed{0};
    {
        Poller poller(pool, clock);
        poller.scope().spawn(poller.strand(), poller.poll(&destroyed));
        poller.scope().spawn(poller.strand(), poller.wait_for(&gate, &destroyed));
        // Its executor was closed: the start is dropped and the task can never run.
        poller.scope().spawn(closed_pool, never_started(std::make_unique<Tracked>(&destroyed)));
        ManualMainLoop waiter;
        tavit::testing::waitUntil(waiter, [&] { return clock.pending() == 1 && gate.waiting() == 1; });
        EXPECT_EQ(poller.scope().size(), 3u);

        poller.scope().close();
        EXPECT_EQ(poller.scope().size(), 0u);
        EXPECT_EQ(destroyed.load(), 3);
        EXPECT_EQ(clock.pending(), 0u) << "the cancelled poll's timer is gone";
        call_and_wait(poller.strand(), [&] { EXPECT_TRUE(poller.wound_down) << "cancelled, then joined"; });

        // The destroyed waiter is not resumed by its event any more, and the scope takes no new work.
        gate.open();
        bool ran = false;
        EXPECT_FALSE(poller.scope()
                         .spawn(poller.strand(), never_started(std::make_unique<Tracked>(&destroyed)))
                         .valid());
        call_and_wait(poller.strand(), [&] { ran = poller.resumed_after_close; });
        EXPECT_FALSE(ran);
        EXPECT_EQ(destroyed.load(), 4) << "a refused task is destroyed unstarted";
    }
}

Task<void> await_event(OneShot<void> event) {
    co_await event;
}

Task<void> join_scope(AsyncScope* scope, std::vector<std::string>* log) {
    co_await scope->join();
    log->push_back("joined");
}

TEST(AsyncScopeTest, JoinContinuesOnceEveryHeldTaskHasEnded) {
    AsyncScope outer("outer");
    AsyncScope work("work");
    ManualMainLoop loop;
    OneShot<void> first;
    OneShot<void> second;
    std::vector<std::string> log;
    work.spawn(loop, await_event(first));
    work.spawn(loop, await_event(second));
    auto joiner = outer.spawn(loop, join_scope(&work, &log));
    loop.run_until_idle();
    first.resume();
    loop.run_until_idle();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(work.size(), 1u);
    second.resume();
    loop.run_until_idle();
    EXPECT_EQ(log, std::vector<std::string>{"joined"});
    EXPECT_TRUE(joiner.done());
    // Joining an empty scope continues at once.
    outer.spawn(loop, join_scope(&work, &log));
    loop.run_until_idle();
    EXPECT_EQ(log.size(), 2u);
}

// Hands a step to the main loop and then waits for an event that does not see the stop.
Task<void> main_step_then_wait(Strand* strand, ManualMainLoop* loop, Gate* gate, std::atomic<bool>* stepped,
                               std::atomic<bool>* resumed, std::atomic<int>* destroyed) {
    co_await switch_to(*strand);
    Tracked tracked(destroyed);
    co_await switch_to(*loop);
    *stepped = true;
    co_await switch_to(*strand);
    co_await gate->wait();
    *resumed = true;
}

Task<void> mark(std::atomic<bool>* ran) {
    *ran = true;
    co_return;
}

// The sign-in actor's scope across the add-in's connections: at a disconnection its work is stopped and
// settled while the main loop it hands steps to is turned, then closed, and opened again for the next.
TEST(AsyncScopeTest, SettlingTurnsWhatTheTasksWaitOnThenCloseDestroysTheWaitingAndReopenTakesTasksAgain) {
    ThreadPool pool("test-pool", 1);
    VirtualClock clock;
    Poller poller(pool, clock);
    ManualMainLoop loop;
    Gate gate;
    std::atomic<int> destroyed{0};
    std::atomic<bool> stepped{false};
    std::atomic<bool> resumed{false};
    AsyncScope& scope = poller.scope();
    scope.spawn(poller.strand(), poller.poll(&destroyed));
    scope.spawn(poller.strand(),
                main_step_then_wait(&poller.strand(), &loop, &gate, &stepped, &resumed, &destroyed));
    // The poll sleeps; the other task's step waits in the loop's queue (the loop is not turned yet).
    for (int i = 0; i < 500 && clock.pending() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(clock.pending(), 1u);
    std::this_thread::sleep_for(100ms);

    // Nobody turns the loop: a task's step stays queued there and the limit passes.
    EXPECT_FALSE(scope.settle([] {}, 50ms));
    EXPECT_FALSE(stepped);
    std::atomic<bool> ran{false};
    EXPECT_FALSE(scope.spawn(loop, mark(&ran)).valid()) << "a settling scope took a new task";

    int turns = 0;
    EXPECT_TRUE(scope.settle(
        [&] {
            ++turns;
            loop.run_until_idle();
        },
        5s));
    EXPECT_GT(turns, 0);
    EXPECT_TRUE(stepped);
    EXPECT_EQ(destroyed, 1);      // the poll wound down at the stop and ended
    EXPECT_EQ(scope.size(), 1u);  // the other waits for its gate

    scope.close();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(scope.size(), 0u);
    gate.open();
    loop.run_until_idle();
    EXPECT_FALSE(resumed);

    scope.reopen();
    EXPECT_FALSE(scope.closed());
    EXPECT_TRUE(scope.spawn(loop, mark(&ran)).valid());
    loop.run_until_idle();
    EXPECT_TRUE(ran);
    loop.close();
}

}  // namespace
}  // namespace tavit::platform::async
