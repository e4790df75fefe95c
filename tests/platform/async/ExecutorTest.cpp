#include "tavit/async/Executor.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/ThreadPool.h"

namespace tavit::platform::async {
namespace {

TEST(CallAndWaitTest, OnTheExecutorsOwnThreadRunsAtOnce) {
    ManualMainLoop loop;
    bool inner_ran = false;
    loop.post([&] {
        EXPECT_TRUE(call_and_wait(loop, [&] { inner_ran = true; }));
        EXPECT_TRUE(inner_ran) << "ran before call_and_wait returned, without a trip through the queue";
    });
    EXPECT_EQ(loop.run_until_idle(), 1u);
    EXPECT_TRUE(inner_ran);
}

TEST(CallAndWaitTest, FromAnotherThreadReturnsOnlyAfterTheBlockRanOnTheExecutor) {
    ManualMainLoop loop;
    std::atomic<bool> returned{false};
    bool ran_on_loop = false;
    std::thread caller([&] {
        EXPECT_TRUE(call_and_wait(loop, [&] { ran_on_loop = loop.running_in_this_thread(); }));
        returned = true;
    });
    // Nothing runs until the loop turns, so the caller must still be waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    ASSERT_TRUE(loop.run_until([&] { return returned.load(); }));
    caller.join();
    EXPECT_TRUE(ran_on_loop);
}

TEST(CallAndWaitTest, ExceptionsReachTheCallerAndAClosedExecutorReleasesIt) {
    ThreadPool pool("test-pool", 1);
    EXPECT_THROW(call_and_wait(pool, [] { throw std::runtime_error("inside"); }), std::runtime_error);
    pool.close();
    bool ran = false;
    EXPECT_FALSE(call_and_wait(pool, [&] { ran = true; }));
    EXPECT_FALSE(ran);
}

int niceness_of_pool_thread(ThreadPool& pool) {
    int niceness = 0;
    call_and_wait(pool, [&] { niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); });
    return niceness;
}

TEST(ThreadPoolTest, BackgroundThreadsRunAtALowerPriorityThanUtilityThreads) {
    ThreadPool utility("test-utility", 1, Priority::utility);
    ThreadPool background("test-background", 1, Priority::background);
    EXPECT_GT(niceness_of_pool_thread(background), niceness_of_pool_thread(utility));
}

}  // namespace
}  // namespace tavit::platform::async
