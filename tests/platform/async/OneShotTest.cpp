/*
 * Checks that a task awaiting a one-shot result continues once, on the loop it was spawned on,
 * with either a value or an exception. await_one is the awaiter in both tests and writes what it
 * saw into a Seen. The OneShot is handed over by value, and resuming one copy reaches the task
 * that awaits another.
 */
#include "tavit/async/OneShot.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::async {
namespace {

struct Seen {
    int value = 0;
    int resumes = 0;
    bool on_loop = false;
    std::string error;
};

// The count is raised after the try block, so a value and an exception both add to it. The frame
// keeps the raw pointers, so loop and seen must outlive the task.
Task<void> await_one(OneShot<int> continuation, ManualMainLoop* loop, Seen* seen) {
    try {
        seen->value = co_await continuation;
    } catch (const std::exception& e) {
        seen->error = e.what();
    }
    ++seen->resumes;
    seen->on_loop = loop->running_in_this_thread();
}

TEST(OneShotTest, ResumedFromAnotherThreadContinuesOnceOnTheAwaitersExecutor) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    OneShot<int> continuation;
    Seen seen;
    auto handle = scope.spawn(loop, await_one(continuation, &loop, &seen));
    loop.run_until_idle();
    std::thread producer([continuation]() mutable {
        EXPECT_TRUE(continuation.resume(7));
        EXPECT_FALSE(continuation.resume(8));  // a second resumption is refused
    });
    producer.join();
    EXPECT_EQ(seen.resumes, 0) << "never resumed inside resume()";
    tavit::testing::waitUntil(loop, [&] { return handle.done(); });
    EXPECT_EQ(seen.value, 7);
    EXPECT_EQ(seen.resumes, 1);
    EXPECT_TRUE(seen.on_loop);
}

TEST(OneShotTest, ResultAlreadyInContinuesAtOnceAndExceptionsReachTheAwaiter) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    OneShot<int> ready;
    ready.resume(3);
    Seen seen_ready;
    scope.spawn(loop, await_one(ready, &loop, &seen_ready));
    // The one item is the task's start: awaiting a result that is already there queues no second
    // item.
    EXPECT_EQ(loop.run_until_idle(), 1u);
    EXPECT_EQ(seen_ready.value, 3);

    OneShot<int> failing;
    Seen seen_error;
    scope.spawn(loop, await_one(failing, &loop, &seen_error));
    loop.run_until_idle();
    failing.resume_throwing(std::make_exception_ptr(std::runtime_error("timed out")));
    loop.run_until_idle();
    EXPECT_EQ(seen_error.error, "timed out");
    EXPECT_EQ(seen_error.resumes, 1);
}

}  // namespace
}  // namespace tavit::platform::async
