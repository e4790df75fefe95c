#include "tavit/async/AsyncScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tavit/async/Gate.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/OneShot.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/async/SleepFor.h"
#include "tavit/async/Strand.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/async/VirtualClock.h"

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
        ASSERT_TRUE(waiter.run_until([&] { return clock.pending() == 1 && gate.waiting() == 1; }));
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

}  // namespace
}  // namespace tavit::platform::async
