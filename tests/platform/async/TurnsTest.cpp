#include "tavit/async/Turns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"

namespace tavit::platform::async {
namespace {

using namespace std::chrono_literals;

// Records "step i" for each of `steps` steps, paced by a budget of `turn`; records "cancelled" when stopped.
Task<void> pacedSteps(int steps, TurnBudget::Clock::duration turn, std::vector<std::string>* log,
                      std::size_t* turns) {
    TurnBudget budget(turn);
    try {
        for (int i = 0; i < steps; ++i) {
            co_await budget.pace();
            log->push_back("step " + std::to_string(i));
        }
    } catch (const TaskCancelled&) {
        log->push_back("cancelled");
        throw;
    }
    *turns = budget.turns();
}

void recordTurnsStep(std::vector<std::string>* log, std::string text) {
    log->push_back(std::move(text));
}

TEST(TurnsTest, AStepPastItsTurnGoesOnBehindTheWorkQueuedMeanwhileAndAStepWithinItAtOnce) {
    struct Case {
        const char* name;
        TurnBudget::Clock::duration turn;
        // One loop item, the steps, and the item posted during the first: what ran in each item, in order.
        std::vector<std::string> log;
        std::size_t turns;
    } const cases[] = {
        {"a turn longer than the work: every step in the task's one item, the other item after it",
         1h,
         {"step 0", "step 1", "step 2", "other"},
         1},
        {"no time: each step a turn of its own (the first too, the start's being spent), the other item "
         "between the first two",
         0ns,
         {"step 0", "other", "step 1", "step 2"},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AsyncScope scope("test");
        ManualMainLoop loop;
        std::vector<std::string> log;
        std::size_t turns = 0;
        scope.spawn(loop, pacedSteps(3, c.turn, &log, &turns));
        ASSERT_TRUE(loop.run_next());  // the task's start
        loop.post([&log] { recordTurnsStep(&log, "other"); });
        loop.run_until_idle();
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(turns, c.turns);
        EXPECT_EQ(scope.size(), 0u);
    }
}

Task<void> workThenPacedStep(std::vector<std::string>* log) {
    // The loop's turn has lasted 20 ms before the budget is made.
    std::this_thread::sleep_for(20ms);
    TurnBudget budget(10ms);
    co_await budget.pace();
    log->push_back("step");
}

TEST(TurnsTest, TheWorkOfTheLoopsTurnBeforeTheBudgetCountsTowardsItsFirstTurn) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    std::vector<std::string> log;
    scope.spawn(loop, workThenPacedStep(&log));
    ASSERT_TRUE(loop.run_next());
    EXPECT_TRUE(log.empty()) << "the first step waits for the next turn";
    loop.run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"step"}));
}

TEST(TurnsTest, AStopRequestedBetweenTwoTurnsEndsTheTaskBeforeItsNextStep) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    std::vector<std::string> log;
    std::size_t turns = 0;
    auto handle = scope.spawn(loop, pacedSteps(3, 0ns, &log, &turns));
    ASSERT_TRUE(loop.run_next());  // the start, whose turn is spent at once
    ASSERT_TRUE(loop.run_next());
    EXPECT_EQ(log, (std::vector<std::string>{"step 0"}));
    EXPECT_FALSE(handle.done());

    handle.cancel();
    loop.run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"step 0", "cancelled"}));
    EXPECT_TRUE(handle.done());
    EXPECT_EQ(scope.size(), 0u);
}

TEST(TurnsTest, ALoopClosedBetweenTwoTurnsDropsTheRestAndTheScopeDestroysTheTask) {
    std::vector<std::string> log;
    std::size_t turns = 0;
    {
        AsyncScope scope("test");
        ManualMainLoop loop;
        scope.spawn(loop, pacedSteps(3, 0ns, &log, &turns));
        ASSERT_TRUE(loop.run_next());
        ASSERT_TRUE(loop.run_next());
        loop.close();
        EXPECT_FALSE(loop.run_next());
        scope.close();
        EXPECT_EQ(scope.size(), 0u);
    }
    // Destroyed while parked: no step after the first, and no cancellation ran either.
    EXPECT_EQ(log, (std::vector<std::string>{"step 0"}));
}

}  // namespace
}  // namespace tavit::platform::async
