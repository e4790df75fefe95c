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

TEST(FifoLockTest, TasksHoldItOneAtATimeInTheOrderTheyAsked) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    FifoLock lock;
    std::vector<std::string> log;
    Gate release;
    for (int i = 0; i < 3; ++i)
        scope.spawn(loop, holdUntil(&lock, "t" + std::to_string(i), &log, &release));
    loop.run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"t0 holds"}));
    EXPECT_EQ(lock.waiting(), 2u);
    release.open();
    loop.run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"t0 holds", "t1 holds", "t2 holds"}));
    EXPECT_FALSE(lock.held());
}

TEST(FifoLockTest, AStoppedWaiterLeavesTheLineWithoutTheLockAndTheOthersKeepTheirOrder) {
    const struct {
        const char* name;
        // Stops the second task: while it waits, or once the lock was handed to it but before it ran.
        std::function<void(TaskHandle<void>&, Gate& releaseFirst, ManualMainLoop&)> stop;
    } cases[] = {
        {"while it waits",
         [](TaskHandle<void>& second, Gate&, ManualMainLoop&) { second.cancel(); }},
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
        FifoLock lock;
        std::vector<std::string> log;
        Gate releaseFirst;
        Gate open;
        open.open();
        scope.spawn(loop, holdUntil(&lock, "t0", &log, &releaseFirst));
        TaskHandle<void> second = scope.spawn(loop, holdUntil(&lock, "t1", &log, &open));
        scope.spawn(loop, holdUntil(&lock, "t2", &log, &open));
        loop.run_until_idle();
        c.stop(second, releaseFirst, loop);
        releaseFirst.open();
        loop.run_until_idle();
        EXPECT_EQ(log, (std::vector<std::string>{"t0 holds", "t1 stopped", "t2 holds"}));
        EXPECT_TRUE(second.done());
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(lock.waiting(), 0u);
    }
}

TEST(FifoLockTest, AWaiterDestroyedWithItsScopeLeavesTheLine) {
    ManualMainLoop loop;
    FifoLock lock;
    std::vector<std::string> log;
    Gate releaseFirst;
    Gate open;
    open.open();
    AsyncScope scope("test");
    scope.spawn(loop, holdUntil(&lock, "t0", &log, &releaseFirst));
    {
        // The second waits on a loop of its own, which closes with its scope.
        ManualMainLoop other;
        AsyncScope otherScope("other");
        otherScope.spawn(other, holdUntil(&lock, "t1", &log, &open));
        scope.spawn(loop, holdUntil(&lock, "t2", &log, &open));
        loop.run_until_idle();
        other.run_until_idle();
        EXPECT_EQ(lock.waiting(), 2u);
        other.close();
        otherScope.close();
    }
    EXPECT_EQ(lock.waiting(), 1u);
    releaseFirst.open();
    loop.run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"t0 holds", "t2 holds"}));
    EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace tavit::platform::async
