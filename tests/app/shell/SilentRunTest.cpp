/*
 * Checks the silent mode, in which no person is there to press buttons. Views are assigned to an
 * AppState that observeSilently watches; it prints and logs during the assignment, while button
 * actions and the exit wait for the main loop. The tests therefore assign a view, check the
 * messages, run the loop until idle and then look at the statuses. The exit callback records its
 * status instead of ending the process.
 */
#include "tavit/app/shell/SilentRun.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tavit/async/ManualMainLoop.h"
#include "tavit/log/CaptureLogHandler.h"

namespace tavit::app::shell {
namespace {

using platform::log::Level;

// Button actions must return a task, so this gives them one that finishes at once.
platform::async::Task<void> doNothing() {
    co_return;
}

class SilentRunTest : public ::testing::Test {
  protected:
    // Queued work is drained before the loop and the scope close. The test body's locals, its
    // subscription included, are already gone by then.
    void TearDown() override {
        loop_.run_until_idle();
        loop_.close();
        scope_.close();
    }

    // The tests hold the returned subscription for their whole body. Printed views go to out_,
    // while writeOut stays empty.
    AppState::Subscription observe() {
        return observeSilently(state_, log_, loop_, scope_,
                               {.writeOut = {}, .exit = [this](int status) { exits.push_back(status); }},
                               out_);
    }

    std::vector<platform::log::CaptureLogHandler::Record> records() const { return capture_->records(); }

    // Counts a press when the action is called, before the follow-up and before the returned task
    // is awaited. The counter is held by raw pointer and must outlive the button. The follow-up is
    // tested first because calling an empty std::function throws.
    ActionButton button(const std::string& title, int* presses, std::function<void()> then = {}) {
        return ActionButton(title, AppButtonStyle::primary, std::nullopt, [presses, then] {
            ++*presses;
            if (then) {
                then();
            }
            return doNothing();
        });
    }

    // Declared before the logger, whose initialiser uses it; members are initialised in
    // declaration order.
    std::shared_ptr<platform::log::CaptureLogHandler> capture_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    std::shared_ptr<const platform::log::Logger> log_ =
        std::make_shared<const platform::log::Logger>("AppDelegate", capture_);
    AppState state_{nullptr, AppState::loadingView()};
    std::ostringstream out_;
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"silent run test"};
    // A list rather than the last status, so that a second exit would show up.
    std::vector<int> exits;
};

TEST_F(SilentRunTest, TheMainMenuEndsTheRunWithStatusOneAfterPrintingEachViewInYellow) {
    auto subscription = observe();
    // Observing prints the view already in place, without waiting for a change or for the loop.
    EXPECT_EQ(out_.str(), "\x1b[0;33mwait(title: \"Loading...\", text: \"Please wait\")\x1b[0;0m\n");
    int presses = 0;
    state_.setActiveView(AppState::Main{{button("Check installation", &presses)}});
    loop_.run_until_idle();

    EXPECT_EQ(exits, std::vector<int>{1});
    // The menu's button must stay unpressed: the run ends instead of picking an entry.
    EXPECT_EQ(presses, 0);
    EXPECT_NE(out_.str().find("\x1b[0;33mmain(menuItems: [ActionButton(title: \"Check installation\")])"),
              std::string::npos)
        << out_.str();
    const auto logged = records();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, Level::warning);
    EXPECT_EQ(logged[0].message, "The \"standard\" run type is not supported in the silent mode. Exiting.");
    EXPECT_EQ(logged[0].function, "runSilently");
}

TEST_F(SilentRunTest, AConfirmationRunsItsPrimaryActionOnceAfterTheAssignmentAndNeverTheSecondary) {
    auto subscription = observe();
    int primary = 0;
    int secondary = 0;
    // The action itself assigns the next view, so a single run of the loop goes from the press
    // through Finished to the exit with status 0.
    const auto finish = [this] {
        state_.setActiveView(
            AppState::Finished{"Installation finished", "Done", ActionButton("Open", {}, {}, {})});
    };
    state_.setActiveView(AppState::Confirmation{"Close PowerPoint?", "Unsaved work",
                                                button("Close PowerPoint", &primary, finish),
                                                button("Cancel", &secondary)});
    // Not inside the assignment: the message comes first.
    EXPECT_EQ(primary, 0);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].message,
              "Confirming the \"Close PowerPoint?\" dialog with the \"Close PowerPoint\" button.");
    EXPECT_EQ(records()[0].level, Level::info);
    loop_.run_until_idle();

    EXPECT_EQ(primary, 1);
    EXPECT_EQ(secondary, 0);
    EXPECT_EQ(exits, std::vector<int>{0});
    ASSERT_EQ(records().size(), 2u);
    EXPECT_EQ(records()[1].message, "Installation finished");
}

// Each case assigns its own view and then a later error. The first one decides both the status and
// the single log record, so Finished keeps its 0 although the error alone would give 1.
TEST_F(SilentRunTest, EveryViewThatNeedsAPersonEndsWithOneAndOnlyTheFirstEndingCounts) {
    const ActionButton ok("OK", AppButtonStyle::primary, std::nullopt, {});
    const struct {
        AppState::ActiveView view;
        Level level;
        std::string message;
        int status;
    } cases[] = {
        {AppState::Error{"Installation failed", "Try again", "details", std::nullopt}, Level::warning,
         "Exiting the silent mode due to an error: Installation failed", 1},
        {AppState::Guidance{"Allow Full Disk Access", "text", "image", "label", ok, ok}, Level::warning,
         "Unable to continue in the silent mode. Reason: Allow Full Disk Access", 1},
        {AppState::Info{"Restart PowerPoint", "text", ok}, Level::warning,
         "Unable to continue in the silent mode. Reason: Restart PowerPoint", 1},
        {AppState::Finished{"Installation finished", "text", ok}, Level::info, "Installation finished", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // State, log and statuses are new for each case, because a run that has already ended
        // would ignore the next view. The subscription is declared after the objects it refers to
        // and so is destroyed before them.
        AppState state(nullptr, AppState::loadingView());
        auto capture = std::make_shared<platform::log::CaptureLogHandler>();
        std::vector<int> statuses;
        std::ostringstream out;
        const auto log = std::make_shared<const platform::log::Logger>("AppDelegate", capture);
        auto subscription =
            observeSilently(state, log, loop_, scope_,
                            {.writeOut = {}, .exit = [&](int status) { statuses.push_back(status); }}, out);
        state.setActiveView(c.view);
        // A later ending view, before the exit has run, changes nothing.
        state.setActiveView(AppState::Error{"Later", "", "", std::nullopt});
        loop_.run_until_idle();
        EXPECT_EQ(statuses, std::vector<int>{c.status});
        // One record proves that the later error was not even logged.
        ASSERT_EQ(capture->records().size(), 1u);
        EXPECT_EQ(capture->records()[0].level, c.level);
        EXPECT_EQ(capture->records()[0].message, c.message);
    }
}

TEST_F(SilentRunTest, AboveTheMessagesLevelOrWithoutTheLoggerTheRunStillEnds) {
    // The error view is logged as a warning, which this level drops; the exit must come all the
    // same.
    capture_->setLogLevel(Level::error);
    auto subscription = observe();
    state_.setActiveView(AppState::Error{"Installation failed", "", "", std::nullopt});
    loop_.run_until_idle();
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(exits, std::vector<int>{1});

    AppState state(nullptr, AppState::loadingView());
    std::vector<int> statuses;
    auto log = std::make_shared<const platform::log::Logger>("AppDelegate", capture_);
    std::ostringstream out;
    auto second =
        observeSilently(state, log, loop_, scope_,
                        {.writeOut = {}, .exit = [&](int status) { statuses.push_back(status); }}, out);
    // Gives up the test's own handle to the logger before any ending view is assigned, so the exit
    // cannot depend on the caller keeping it.
    log.reset();
    state.setActiveView(AppState::Main{});
    loop_.run_until_idle();
    EXPECT_EQ(statuses, std::vector<int>{1});
}

}  // namespace
}  // namespace tavit::app::shell
