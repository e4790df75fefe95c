/*
 * Tests how TurnBudget splits a long task into turns, so that other work on the same loop gets its
 * share. Each coroutine awaits pace before every step; within the budget it goes straight on, past
 * it the rest waits for a later turn. The ManualMainLoop tests run single items to see what falls
 * into which turn, and where a cancellation or a closed loop ends the task. The GLib tests attach
 * redraw sources to a private context and check from the log that draws come between paced turns.
 */
#include "tavit/async/Turns.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::async {
namespace {

using namespace std::chrono_literals;

// Records "step i" for each of `steps` steps, paced by a budget of `turn`; records "cancelled" when stopped.
Task<void> pacedSteps(int steps, TurnBudget::Clock::duration turn, std::vector<std::string>* log,
                      std::size_t* turns) {
    // Made inside the coroutine, so it comes into being in the loop turn that starts the task, not
    // when the task is spawned.
    TurnBudget budget(turn);
    try {
        for (int i = 0; i < steps; ++i) {
            co_await budget.pace();
            log->push_back("step " + std::to_string(i));
        }
    } catch (const TaskCancelled&) {
        log->push_back("cancelled");
        // Passed on after logging so that the task still ends as cancelled. The turn count is then
        // never written, as that happens only after a full run.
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
        // The turn in which the task starts counts as well: with no time to spend, that one plus
        // one for each of the 3 steps makes 4.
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
        // With a 1h turn this item already runs all three steps, so "other" comes last. With 0ns
        // it stops at the first pace with step 0 queued; "other" is posted behind that, and step 1
        // is queued only while step 0 runs, so it lands behind "other".
        ASSERT_TRUE(loop.run_next());  // the task's start
        loop.post([&log] { recordTurnsStep(&log, "other"); });
        loop.run_until_idle();
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(turns, c.turns);
        // The scope lets go of a task that has finished, without being closed.
        EXPECT_EQ(scope.size(), 0u);
    }
}

Task<void> workThenPacedStep(std::vector<std::string>* log) {
    // The loop's turn has lasted 20 ms before the budget is made.
    std::this_thread::sleep_for(20ms);
    // The 20 ms already spent exceed these 10 ms, so the first pace has to give way although the
    // budget itself is brand new.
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
    // Runs step 0 and leaves the task parked at the pace before step 1, so the cancellation below
    // falls between two turns.
    ASSERT_TRUE(loop.run_next());
    EXPECT_EQ(log, (std::vector<std::string>{"step 0"}));
    EXPECT_FALSE(handle.done());

    handle.cancel();
    // pace throws TaskCancelled when the parked task is taken up again; "cancelled" therefore
    // follows "step 0" and step 1 never runs.
    loop.run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"step 0", "cancelled"}));
    EXPECT_TRUE(handle.done());
    EXPECT_EQ(scope.size(), 0u);
}

// self points to the handle of this very task. The one-hour budget keeps all steps in one turn, so
// it is pace itself that has to notice the stop, without parking first.
Task<void> stepsStoppedDuringTheSecond(TaskHandle<void>* self, std::vector<std::string>* log) {
    TurnBudget budget(1h);
    try {
        for (int i = 0; i < 3; ++i) {
            co_await budget.pace();
            log->push_back("step " + std::to_string(i));
            if (i == 1) {
                // Cancelling does not interrupt the running step: the loop body ends normally, and
                // the pace for i == 2 throws.
                self->cancel();
            }
        }
    } catch (const TaskCancelled&) {
        log->push_back("cancelled");
        throw;
    }
}

TEST(TurnsTest, AStopRequestedWithinATurnEndsTheTaskAtItsNextStep) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    std::vector<std::string> log;
    TaskHandle<void> handle;
    // spawn only queues the start, so handle is assigned before the coroutine uses it through the
    // pointer.
    handle = scope.spawn(loop, stepsStoppedDuringTheSecond(&handle, &log));
    loop.run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"step 0", "step 1", "cancelled"}));
    EXPECT_TRUE(handle.done());
}

// On the production loop: a paced step asks the window to draw (an idle at the toolkit's redraw priority, as
// a change to what the window shows does); the window draws before the next paced turn, however long the
// turn, and a turn of the executor's ordinary queue (where the task starts) runs no paced step.
struct Drawing {
    // Shared by the steps and the draws, all of which run on the thread that iterates the context,
    // so no lock is needed. It must outlive every source that carries its address.
    std::vector<std::string>* log;
    GMainContext* context;
    int draws = 0;
};

gboolean drawOnce(gpointer data) {
    auto* drawing = static_cast<Drawing*>(data);
    drawing->log->push_back("draw " + std::to_string(drawing->draws++));
    // Removes the source after one call, so each request gives exactly one draw.
    return G_SOURCE_REMOVE;
}

void askToDraw(Drawing* drawing) {
    GSource* redraw = g_idle_source_new();
    // In GLib a smaller number is more urgent, so this ranks ahead of default idle sources but
    // behind those at default priority.
    g_source_set_priority(redraw, G_PRIORITY_HIGH_IDLE + 20);
    g_source_set_callback(redraw, drawOnce, drawing, nullptr);
    g_source_attach(redraw, drawing->context);
    // The context took its own reference when the source was attached; this drops the one from
    // creation, so the source is freed once it has run.
    g_source_unref(redraw);
}

// The frame holds only pointers to drawing and done. done counts finished tasks, so several tasks
// can share it.
Task<void> stepsThatDraw(int steps, TurnBudget::Clock::duration turn, Drawing* drawing, int* done) {
    TurnBudget budget(turn);
    for (int i = 0; i < steps; ++i) {
        co_await budget.pace();
        drawing->log->push_back("step " + std::to_string(i));
        askToDraw(drawing);
    }
    ++*done;
}

// With 0ns and two tasks, the steps alternate between the tasks and each is followed by its own
// draw, giving 3 * 2 = 6 draws. With 1h the steps share one turn, so their three draws pile up and
// run after it.
TEST(TurnsTest, OnTheGlibLoopTheWindowDrawsBetweenAnyTwoPacedTurns) {
    const struct {
        const char* name;
        TurnBudget::Clock::duration turn;
        int tasks;
        std::vector<std::string> log;
    } cases[] = {
        {"every step a turn: a draw between each two",
         0ns,
         1,
         {"started", "step 0", "draw 0", "step 1", "draw 1", "step 2", "draw 2"}},
        {"one long turn: the start's turn, on the ordinary queue, runs no step; the steps run in one turn",
         1h,
         1,
         {"started", "step 0", "step 1", "step 2", "draw 0", "draw 1", "draw 2"}},
        {"two tasks, every step a turn: a draw between each two steps, of one task or of both",
         0ns,
         2,
         {"started", "step 0", "draw 0", "step 0", "draw 1", "step 1", "draw 2", "step 1", "draw 3", "step 2",
          "draw 4", "step 2", "draw 5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GMainContext* context = g_main_context_new();
        std::vector<std::string> log;
        Drawing drawing{&log, context};
        int done = 0;
        {
            GlibMainExecutor main(context);
            AsyncScope scope("test");
            // Posted ahead of the spawns, so "started" marks the ordinary queue's work before any
            // step can be logged.
            main.post([&log] { recordTurnsStep(&log, "started"); });
            for (int i = 0; i < c.tasks; ++i)
                scope.spawn(main, stepsThatDraw(3, c.turn, &drawing, &done));
            // Both halves are needed: the last step finishes its task before the draw it asked for
            // has run.
            const auto ended = [&] { return done == c.tasks && drawing.draws == 3 * c.tasks; };
            const auto limit = std::chrono::steady_clock::now() + tavit::testing::kWaitLimit;
            while (!ended() && std::chrono::steady_clock::now() < limit) {
                // FALSE keeps the call from blocking when no source is ready, so the time limit is
                // checked on every round.
                g_main_context_iteration(context, FALSE);
            }
            tavit::testing::requireWaitEnded(ended(), "the steps and their draws",
                                             tavit::testing::kWaitLimit);
            main.close();
            scope.close();
        }
        // The executor uses the context, so this reference is dropped only after the block has
        // destroyed it.
        g_main_context_unref(context);
        EXPECT_EQ(log, c.log);
    }
}

// However long its turn, a task started from the executor's ordinary queue takes no step there: a draw asked
// before it started runs before its first step.
TEST(TurnsTest, OnTheGlibLoopATaskStartedFromTheOrdinaryQueueTakesItsFirstStepInAPacedTurn) {
    GMainContext* context = g_main_context_new();
    std::vector<std::string> log;
    Drawing drawing{&log, context};
    int done = 0;
    {
        GlibMainExecutor main(context);
        AsyncScope scope("test");
        // This draw is asked for in the ordinary queue before the task starts, which makes it
        // "draw 0". If the start took a step at once, "step 0" would come before it.
        main.post([&drawing] {
            recordTurnsStep(drawing.log, "started");
            askToDraw(&drawing);
        });
        scope.spawn(main, stepsThatDraw(2, 1h, &drawing, &done));
        // Three draws: one from the posted item and one from each of the two steps.
        const auto ended = [&] { return done == 1 && drawing.draws == 3; };
        const auto limit = std::chrono::steady_clock::now() + tavit::testing::kWaitLimit;
        while (!ended() && std::chrono::steady_clock::now() < limit) {
            g_main_context_iteration(context, FALSE);
        }
        tavit::testing::requireWaitEnded(ended(), "the steps and their draws", tavit::testing::kWaitLimit);
        main.close();
        scope.close();
    }
    g_main_context_unref(context);
    EXPECT_EQ(log, (std::vector<std::string>{"started", "draw 0", "step 0", "step 1", "draw 1", "draw 2"}));
}

TEST(TurnsTest, ALoopClosedBetweenTwoTurnsDropsTheRestAndTheScopeDestroysTheTask) {
    std::vector<std::string> log;
    std::size_t turns = 0;
    {
        AsyncScope scope("test");
        ManualMainLoop loop;
        scope.spawn(loop, pacedSteps(3, 0ns, &log, &turns));
        // The first item is the start, whose turn is spent at once; the second runs step 0 and
        // queues the next turn, which closing the loop then drops.
        ASSERT_TRUE(loop.run_next());
        ASSERT_TRUE(loop.run_next());
        loop.close();
        EXPECT_FALSE(loop.run_next());
        // The loop will never take the parked task up again, so it is the scope that has to
        // destroy the frame. log and turns are declared outside the block because the frame points
        // to them.
        scope.close();
        EXPECT_EQ(scope.size(), 0u);
    }
    // Destroyed while parked: no step after the first, and no cancellation ran either.
    EXPECT_EQ(log, (std::vector<std::string>{"step 0"}));
}

}  // namespace
}  // namespace tavit::platform::async
