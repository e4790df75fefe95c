#include "tavit/async/FifoLock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/Gate.h"
#include "tavit/async/ManualMainLoop.h"

namespace tavit::platform::async {
namespace {

// Takes the lock, records "<name> holds", waits for `release` to open, and lets go; records "<name> stopped"
// when it ends without the lock.
Task<void> holdUntil(FifoLock* lock, std::string name, std::vector<std::string>* log, Gate* release) {
    try {
        const FifoLock::Held held = co_await lock->take();
        log->push_back(name + " holds");
        co_await release->wait();
    } catch (const TaskCancelled&) {
        log->push_back(name + " stopped");
        throw;
    }
}

// A lock, the log of the tasks that take it, and what lets the first of them go (the others let go at once).
struct Holders {
    FifoLock lock;
    std::vector<std::string> log;
    Gate releaseFirst;
    Gate open;
    Holders() { open.open(); }
    Task<void> task(int i) {
        return holdUntil(&lock, "t" + std::to_string(i), &log, i == 0 ? &releaseFirst : &open);
    }
};

TEST(FifoLockTest, TasksHoldItOneAtATimeInTheOrderTheyAsked) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    Holders holders;
    for (int i = 0; i < 3; ++i)
        scope.spawn(loop, holders.task(i));
    loop.run_until_idle();
    EXPECT_EQ(holders.log, (std::vector<std::string>{"t0 holds"}));
    EXPECT_EQ(holders.lock.waiting(), 2u);
    holders.releaseFirst.open();
    loop.run_until_idle();
    EXPECT_EQ(holders.log, (std::vector<std::string>{"t0 holds", "t1 holds", "t2 holds"}));
    EXPECT_FALSE(holders.lock.held());
}

TEST(FifoLockTest, AStoppedWaiterLeavesTheLineWithoutTheLockAndTheOthersKeepTheirOrder) {
    const struct {
        const char* name;
        // Stops the second task: while it waits, or once the lock was handed to it but before it ran.
        std::function<void(TaskHandle<void>&, Gate& releaseFirst, ManualMainLoop&)> stop;
    } cases[] = {
        {"while it waits", [](TaskHandle<void>& second, Gate&, ManualMainLoop&) { second.cancel(); }},
        {"once handed the lock, before it ran",
         [](TaskHandle<void>& second, Gate& releaseFirst, ManualMainLoop& loop) {
             releaseFirst.open();
             // The first task's turn lets go and hands the lock on; the second is queued, not yet run.
             ASSERT_TRUE(loop.run_next());
             second.cancel();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AsyncScope scope("test");
        ManualMainLoop loop;
        Holders holders;
        scope.spawn(loop, holders.task(0));
        TaskHandle<void> second = scope.spawn(loop, holders.task(1));
        scope.spawn(loop, holders.task(2));
        loop.run_until_idle();
        c.stop(second, holders.releaseFirst, loop);
        holders.releaseFirst.open();
        loop.run_until_idle();
        EXPECT_EQ(holders.log, (std::vector<std::string>{"t0 holds", "t1 stopped", "t2 holds"}));
        EXPECT_TRUE(second.done());
        EXPECT_FALSE(holders.lock.held());
        EXPECT_EQ(holders.lock.waiting(), 0u);
    }
}

TEST(FifoLockTest, AWaiterDestroyedWithItsScopeLeavesTheLineOrHandsOnTheLockItWasGiven) {
    const struct {
        const char* name;
        // Whether the first lets go, handing the lock to the second, before the second's scope goes.
        bool handedOver;
    } cases[] = {
        {"while it waits", false},
        {"once handed the lock, before it ran", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualMainLoop loop;
        Holders holders;
        AsyncScope scope("test");
        scope.spawn(loop, holders.task(0));
        loop.run_until_idle();
        {
            // The second waits on a loop of its own, which closes with its scope; the third behind it.
            ManualMainLoop other;
            AsyncScope otherScope("other");
            otherScope.spawn(other, holders.task(1));
            other.run_until_idle();
            scope.spawn(loop, holders.task(2));
            loop.run_until_idle();
            EXPECT_EQ(holders.lock.waiting(), 2u);
            if (c.handedOver) {
                holders.releaseFirst.open();
                loop.run_until_idle();
                // The second was given the lock; its resumption waits on its loop, never to run.
                EXPECT_EQ(holders.lock.waiting(), 1u);
                EXPECT_TRUE(holders.lock.held());
            }
            other.close();
            otherScope.close();
        }
        EXPECT_EQ(holders.lock.waiting(), c.handedOver ? 0u : 1u);
        holders.releaseFirst.open();
        loop.run_until_idle();
        EXPECT_EQ(holders.log, (std::vector<std::string>{"t0 holds", "t2 holds"}));
        EXPECT_FALSE(holders.lock.held());
    }
}

}  // namespace
}  // namespace tavit::platform::async
