/*
 * Tests what callers may expect from executors: blocking calls, thread priority, ownership of
 * posted work and the recorded source location. ThreadPool, Strand and ManualMainLoop run real
 * work, while a recording executor keeps items so that a test can inspect them and run them by
 * hand. The manual loop runs work only when a test turns it, which makes it possible to check what
 * has not happened yet.
 */
#include "tavit/async/Executor.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/Strand.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::async {
namespace {

TEST(CallAndWaitTest, OnTheExecutorsOwnThreadRunsAtOnce) {
    ManualMainLoop loop;
    bool inner_ran = false;
    loop.post([&] {
        EXPECT_TRUE(call_and_wait(loop, [&] { inner_ran = true; }));
        EXPECT_TRUE(inner_ran) << "ran before call_and_wait returned, without a trip through the queue";
    });
    // The count is 1 because only the outer post went through the queue; a queued inner block
    // would make it 2, or block the loop's thread waiting for itself.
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
    // Turning the loop here runs the caller's block on this thread, which is why
    // running_in_this_thread() was true inside it. Joining before the loop turned would deadlock,
    // since the caller waits for that turn.
    tavit::testing::waitUntil(loop, [&] { return returned.load(); });
    caller.join();
    EXPECT_TRUE(ran_on_loop);
}

// Two ways a blocked caller gets out without a normal result: an exception thrown on the pool's
// thread is rethrown in the caller, and a closed pool makes the call return false with the block
// unrun.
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
    // On Linux niceness belongs to the thread, so the call passes gettid() and has to run on the
    // pool's own thread. The pools here have one thread each, so the value read stands for the
    // whole pool.
    call_and_wait(pool, [&] { niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); });
    return niceness;
}

TEST(ThreadPoolTest, BackgroundThreadsRunAtALowerPriorityThanUtilityThreads) {
    ThreadPool utility("test-utility", 1, Priority::utility);
    ThreadPool background("test-background", 1, Priority::background);
    // A larger nice value means a lower priority, hence greater-than for the background pool.
    EXPECT_GT(niceness_of_pool_thread(background), niceness_of_pool_thread(utility));
}

TEST(ExecutorTest, MoveOnlyWorkRunsOnEveryExecutor) {
    ThreadPool pool("test-pool", 2);
    Strand strand(pool);
    ManualMainLoop loop;
    const std::pair<const char*, Executor*> executors[] = {
        {"pool", &pool}, {"strand", &strand}, {"loop", &loop}};
    for (const auto& [name, executor] : executors) {
        SCOPED_TRACE(name);
        // Zero doubles as "not run yet" in the wait below, so both work items must store something
        // other than zero.
        std::atomic<int> small{0};
        std::atomic<int> large{0};
        // The unique_ptr makes the lambda move-only, so this would not compile if post() needed
        // copyable work, as std::function does.
        executor->post([owned = std::make_unique<int>(42), &small] { small = *owned; });
        // Too big to live inside the item.
        std::array<int, 32> padding{};
        padding.back() = 7;
        // The padding is captured by value, and the sum 1 + 7 = 8 shows that both the owned
        // pointer and the last array element survived the moves.
        executor->post(
            [owned = std::make_unique<int>(1), padding, &large] { large = *owned + padding.back(); });
        tavit::testing::waitUntil(loop, [&] { return small.load() != 0 && large.load() != 0; });
        EXPECT_EQ(small.load(), 42);
        EXPECT_EQ(large.load(), 8);
    }
    // Dropped by a closed executor, the item is destroyed unrun: what it owns is freed, not leaked.
    pool.close();
    auto owned = std::make_shared<int>(1);
    pool.post([owned] { *owned = 2; });
    // The lambda held a second reference, so a count of 1 right after post() shows that its copy
    // is already destroyed. The value still being 1 shows that it never ran.
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_EQ(*owned, 1);
}

// Keeps what is posted, to look at it.
class RecordingExecutor final : public Executor {
  public:
    RecordingExecutor() : Executor("recording") {}
    // No thread counts as being on this executor, and enqueue() only stores, so work runs only
    // when a test calls an item itself.
    bool running_in_this_thread() const override { return false; }
    void close() override {}
    std::deque<Work> items;

  protected:
    void enqueue(Work work) override { items.push_back(std::move(work)); }
};

Task<void> set_flag(bool* flag) {
    *flag = true;
    co_return;
}

TEST(ExecutorTest, WorkKeepsWhereItWasPostedOrSpawnedFrom) {
    RecordingExecutor executor;
    const std::source_location posted = std::source_location::current();
    // Must stay on the line right after `posted`, because the check below expects the post at
    // exactly that line plus one. The same holds for `spawned` and the spawn further down.
    executor.post([] {});
    ASSERT_EQ(executor.items.size(), 1u);
    EXPECT_EQ(executor.items[0].posted_at().line(), posted.line() + 1);
    EXPECT_STREQ(executor.items[0].posted_at().file_name(), posted.file_name());
    EXPECT_STREQ(executor.items[0].posted_at().function_name(), posted.function_name());

    AsyncScope scope("test");
    bool ran = false;
    const std::source_location spawned = std::source_location::current();
    auto handle = scope.spawn(executor, set_flag(&ran));
    EXPECT_EQ(handle.spawned_at().line(), spawned.line() + 1);
    EXPECT_STREQ(handle.spawned_at().file_name(), spawned.file_name());
    // The task's start, and each later resumption of it, names the spawn site.
    ASSERT_EQ(executor.items.size(), 2u);
    EXPECT_EQ(executor.items[1].posted_at().line(), spawned.line() + 1);
    // Runs the whole task on this thread: set_flag never suspends, so one call takes it to its
    // end, and the scope then no longer counts it.
    executor.items[1]();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(handle.done());
    EXPECT_EQ(scope.size(), 0u);
}

}  // namespace
}  // namespace tavit::platform::async
