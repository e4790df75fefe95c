/*
 * Checks the semaphore with one permit and three tasks on a hand-driven loop. Each task logs when
 * it gets the permit and again just before it releases it, so the log shows both the limit and the
 * order of the waiters.
 */
#include "tavit/async/AsyncSemaphore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/Gate.h"
#include "tavit/async/ManualMainLoop.h"

namespace tavit::platform::async {
namespace {

// Holds a permit until `release_gate` opens.
Task<void> hold_permit(AsyncSemaphore* semaphore, Gate* release_gate, std::vector<std::string>* log,
                       std::string name) {
    co_await semaphore->acquire();
    log->push_back(name + " in");
    co_await release_gate->wait();
    log->push_back(name + " out");
    semaphore->release();
}

TEST(AsyncSemaphoreTest, PermitsLimitHoldersAndWaitersGetThemInArrivalOrder) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    AsyncSemaphore semaphore(1);
    Gate first_done, others_done;
    std::vector<std::string> log;
    scope.spawn(loop, hold_permit(&semaphore, &first_done, &log, "A"));
    scope.spawn(loop, hold_permit(&semaphore, &others_done, &log, "B"));
    scope.spawn(loop, hold_permit(&semaphore, &others_done, &log, "C"));
    loop.run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"A in"}));
    EXPECT_FALSE(semaphore.try_acquire());

    // B and C could now finish at once, yet neither holds the permit. Only opening A's gate frees
    // it, so the log must show each "out" before the next "in".
    others_done.open();
    first_done.open();
    loop.run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"A in", "A out", "B in", "B out", "C in", "C out"}));
    EXPECT_EQ(semaphore.available(), 1u);
    EXPECT_TRUE(semaphore.try_acquire());
}

}  // namespace
}  // namespace tavit::platform::async
