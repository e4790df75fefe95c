/*
 * Pins down how a Task behaves: it starts only when awaited or spawned, hands its value or
 * exception to whoever awaits it, and brings the awaiter back to its own executor. Small
 * coroutines are nested or spawned on a ManualMainLoop, and most of them report through a log that
 * the tests compare as a whole. The actor test adds a thread pool and a strand, and compares
 * thread ids before and after the await. Exceptions are followed both through a direct co_await
 * and through the handle of a spawned task.
 */
#include "tavit/async/Task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/async/Strand.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::async {
namespace {

Task<int> add(int a, int b) {
    co_return a + b;
}

// The co_return is never reached, but it makes the function a coroutine. The call itself therefore
// returns a Task, and the exception comes out at the co_await.
Task<int> fail_with(std::string message) {
    throw std::runtime_error(message);
    co_return 0;
}

// One frame awaits a task that succeeds and then one that throws. value is still intact after the
// catch, so a failed await leaves the awaiting coroutine usable.
Task<int> sum_and_catch(std::vector<std::string>* log) {
    int value = co_await add(2, 3);
    log->push_back("sum " + std::to_string(value));
    try {
        co_await fail_with("boom");
        log->push_back("not reached");
    } catch (const std::runtime_error& e) {
        log->push_back(std::string("caught ") + e.what());
    }
    co_return value;
}

TEST(TaskTest, ValuesAndExceptionsReachTheAwaiter) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    std::vector<std::string> log;
    auto handle = scope.spawn(loop, sum_and_catch(&log));
    loop.run_until_idle();
    ASSERT_TRUE(handle.done());
    EXPECT_EQ(log, (std::vector<std::string>{"sum 5", "caught boom"}));
}

// what is taken by value: a spawned task runs after its caller has returned, when a reference to a
// temporary string would dangle.
Task<void> record(std::vector<std::string>* log, std::string what) {
    log->push_back(what);
    co_return;
}

TEST(TaskTest, IsLazyUntilAwaitedOrSpawned) {
    ManualMainLoop loop;
    std::vector<std::string> log;
    { Task<void> never = record(&log, "ran"); }  // destroyed unstarted
    EXPECT_TRUE(log.empty());
}

// A synchronous entry point that hands work to a main-loop task.
void entry_point(AsyncScope* scope, ManualMainLoop* loop, std::vector<std::string>* log) {
    scope->spawn(*loop, record(log, "task"));
    log->push_back("entry point returns");
}

TEST(TaskTest, TaskSpawnedInsideASynchronousCallRunsAfterTheCallAndTheLoopTurns) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    std::vector<std::string> log;
    entry_point(&scope, &loop, &log);
    // Nothing has turned the loop yet, so the spawned task has only been queued.
    EXPECT_EQ(log, (std::vector<std::string>{"entry point returns"}));
    // One item, the task's start, which also runs it to its end as record never suspends.
    EXPECT_EQ(loop.run_until_idle(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"entry point returns", "task"}));
}

// An actor with one method that must run on its strand.
class Counter {
  public:
    explicit Counter(Executor& pool) : strand_(pool) {}
    Strand& strand() { return strand_; }
    int value = 0;
    bool last_call_on_strand = false;

  private:
    Strand strand_;
};

// The hop comes first because value and last_call_on_strand are plain fields that belong to the
// strand. The awaiter needs no hop of its own to get back.
Task<int> increment(Counter* counter) {
    co_await switch_to(counter->strand());
    TAVIT_CHECK_ON(counter->strand());
    counter->last_call_on_strand = counter->strand().running_in_this_thread();
    co_return ++counter->value;
}

// Written by the coroutine and read by the test once the handle is done. The initial values are
// ones that a successful run has to replace: result goes from 0 to 1 and after_on_loop from false
// to true.
struct Observed {
    std::thread::id before, after;
    bool after_on_loop = false;
    int result = 0;
};

Task<void> main_loop_calls_actor(ManualMainLoop* loop, Counter* counter, Observed* observed) {
    observed->before = std::this_thread::get_id();
    observed->result = co_await increment(counter);
    observed->after = std::this_thread::get_id();
    observed->after_on_loop = loop->running_in_this_thread();
}

TEST(TaskTest, MainLoopCoroutineThatAwaitsAnActorResumesOnTheMainThread) {
    AsyncScope scope("test");
    ThreadPool pool("test-pool", 2);
    ManualMainLoop loop;
    Counter counter(pool);
    Observed observed;
    auto handle = scope.spawn(loop, main_loop_calls_actor(&loop, &counter, &observed));
    // Turns the loop on the test's own thread, so that thread is the main thread here. The
    // increment happens on the pool, so the wait has to last until the pool has handed the
    // coroutine back.
    tavit::testing::waitUntil(loop, [&] { return handle.done(); });
    EXPECT_EQ(observed.result, 1);
    EXPECT_TRUE(counter.last_call_on_strand);
    EXPECT_EQ(observed.before, std::this_thread::get_id());
    EXPECT_EQ(observed.after, std::this_thread::get_id());
    EXPECT_TRUE(observed.after_on_loop);
    pool.close();
}

// Lets the exception pass through: it leaves fail_with, is rethrown at this await and ends the
// spawned task, where the handle picks it up.
Task<int> run_and_fail(std::string message) {
    co_await fail_with(message);
    co_return 1;
}

Task<void> join_and_record(TaskHandle<int> handle, std::vector<std::string>* log) {
    try {
        co_await handle.result();
    } catch (const std::runtime_error& e) {
        log->push_back(e.what());
    }
}

TEST(TaskTest, SpawnedTaskResultCarriesItsException) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    std::vector<std::string> log;
    auto failing = scope.spawn(loop, run_and_fail("lost connection"));
    // The joining task takes its own copy of the handle and is queued behind the failing one, so
    // one run of the loop covers both the failure and its delivery.
    scope.spawn(loop, join_and_record(failing, &log));
    loop.run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"lost connection"}));
}

}  // namespace
}  // namespace tavit::platform::async
