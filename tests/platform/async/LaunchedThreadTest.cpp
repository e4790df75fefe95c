#include "tavit/async/LaunchedThread.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "tavit/async/SteadyClock.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/testing/ForbidThreadStarts.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::async {
namespace {

using namespace std::chrono_literals;

// Makes a pool and a clock, runs work on the one and a timer on the other, and takes both down.
bool runPoolAndClock() {
    ThreadPool pool("launched-pool", 3);
    SteadyClock clock;
    std::promise<void> ran;
    std::atomic<int> count{0};
    for (int i = 0; i < 6; ++i) {
        pool.post([&] {
            if (++count == 6) {
                ran.set_value();
            }
        });
    }
    std::promise<void> fired;
    clock.schedule_at(clock.now() + 1ms, [&] { fired.set_value(); });
    const bool ok = ran.get_future().wait_for(tavit::testing::kWaitLimit) == std::future_status::ready &&
                    fired.get_future().wait_for(tavit::testing::kWaitLimit) == std::future_status::ready;
    pool.close();
    clock.stop();
    return ok;
}

TEST(LaunchedThreadTest, RunsTheBodyOnAnotherThreadAndJoinWaitsForIt) {
    std::atomic<bool> current{false};
    std::atomic<bool> finished{false};
    std::thread::id where;
    LaunchedThread* self = nullptr;
    std::promise<void> made;
    LaunchedThread thread([&] {
        made.get_future().wait();
        current = self->is_current();
        where = std::this_thread::get_id();
        std::this_thread::sleep_for(20ms);
        finished = true;
    });
    self = &thread;
    made.set_value();
    EXPECT_FALSE(thread.is_current());
    EXPECT_TRUE(thread.wait_started());
    EXPECT_FALSE(thread.gave_up());
    thread.join();
    EXPECT_TRUE(finished.load()) << "join returned before the body ended";
    EXPECT_TRUE(current.load());
    EXPECT_NE(where, std::this_thread::get_id());
    thread.join();  // idempotent
}

// What the connection needs: the runtime's pools and clock made on a thread that starts no thread itself.
// The launcher is kept busy meanwhile (its first start is the one start a maker pays).
TEST(LaunchedThreadTest, PoolsAndClocksMadeOnAThreadThatCannotStartThreadsRun) {
    std::atomic<bool> done{false};
    std::thread keepLauncherAwake([&] {
        while (!done) {
            LaunchedThread([] {}).join();
            std::this_thread::sleep_for(5ms);
        }
    });
    std::this_thread::sleep_for(10ms);
    std::promise<bool> result;
    std::atomic<bool> filtered{false};
    std::thread maker([&] {
        if (!tavit::testing::forbidThreadStarts(tavit::testing::ThreadStarts::ofThisThread)) {
            result.set_value(false);
            return;
        }
        filtered = true;
        // The filter holds: a thread of this one's own cannot be had.
        bool ownStartFailed = false;
        try {
            std::thread([] {}).join();
        } catch (const std::system_error&) {
            ownStartFailed = true;
        }
        EXPECT_TRUE(ownStartFailed);
        try {
            result.set_value(runPoolAndClock());
        } catch (const std::system_error&) {
            result.set_value(false);  // the pool or the clock started a thread of its own
        }
    });
    const bool ok = result.get_future().get();
    maker.join();
    done = true;
    keepLauncherAwake.join();
    if (!filtered) {
        GTEST_SKIP() << "this system does not let a thread filter its own system calls";
    }
    EXPECT_TRUE(ok) << "the pool's work or the clock's timer did not run";
}

// What the connection holds: threads asked for meanwhile start once the hold ends, and a wait for one of
// them lifts the hold rather than waiting for it.
TEST(LaunchedThreadTest, AHoldKeepsThreadsFromStartingUntilItEndsOrSomeoneWaits) {
    std::atomic<int> runs{0};
    std::promise<void> ran;
    std::optional<LaunchedThread> released;
    {
        const LaunchHold hold;
        released.emplace([&] {
            ++runs;
            ran.set_value();
        });
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(runs.load(), 0) << "a thread started while the hold lived";
    }
    ASSERT_EQ(ran.get_future().wait_for(tavit::testing::kWaitLimit), std::future_status::ready);
    released->join();
    {
        const LaunchHold hold;
        const LaunchHold nested;
        LaunchedThread waitedFor([&] { ++runs; });
        EXPECT_TRUE(waitedFor.wait_started());
        waitedFor.join();
        EXPECT_EQ(runs.load(), 2);
    }
}

TEST(LaunchedThreadTest, AfterTheLauncherEndedARequestStartsItAgain) {
    std::atomic<int> runs{0};
    LaunchedThread([&] { ++runs; }).join();
    // Longer than the launcher waits for more work.
    std::this_thread::sleep_for(400ms);
    std::promise<void> ran;
    LaunchedThread later([&] {
        ++runs;
        ran.set_value();
    });
    ASSERT_EQ(ran.get_future().wait_for(tavit::testing::kWaitLimit), std::future_status::ready);
    later.join();
    EXPECT_EQ(runs.load(), 2);
}

// A child made by fork() has no launcher thread (only the thread that forked): it starts its own.
TEST(LaunchedThreadTest, AChildMadeByForkStartsItsOwnLauncher) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in the child of a process that has several";
#endif
    LaunchedThread([] {}).join();  // the parent's launcher is running
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::alarm(10);
        bool ran = false;
        LaunchedThread([&] { ran = true; }).join();
        ::_exit(ran ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The launcher runs but cannot start the thread asked for: the caller learns so, and join() returns.
TEST(LaunchedThreadTest, WhenTheLauncherCannotStartTheThreadTheBodyNeverRunsAndTheCallerLearnsIt) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in the child of a process that has several";
#endif
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::alarm(10);
        LaunchedThread([] {}).join();  // the child's launcher is running
        if (!tavit::testing::forbidThreadStarts(tavit::testing::ThreadStarts::ofEveryThread))
            ::_exit(2);
        std::atomic<bool> ran{false};
        LaunchedThread thread([&] { ran = true; });
        const bool started = thread.wait_started();
        const bool gaveUp = thread.gave_up();
        thread.join();
        ::_exit(!started && gaveUp && !ran ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "this system does not let a process filter its own system calls";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavit::platform::async
