/*
 * Drives a ControlBarCoordinator through slide changes, button presses, page reports and fetches,
 * then checks its model, the commands the walls received, the log and the telemetry. Tests that
 * need polls put a CannedContext under kPresentation and run fetch() before relying on the cache.
 * Handlers ask for the slide through a callback, so currentSlide_ is set before they are called.
 * Posted commands and log lines pile up during a test, which is why some steps clear them before
 * the next check.
 */
#include "tavit/addin/controlbar/ControlBarCoordinator.h"

#include <gtest/gtest.h>

#include "ControlBarFixture.h"

namespace tavit::addin::controlbar::testing {
namespace {

using platform::log::Level;
using Strings = std::vector<std::string>;

TEST_F(ControlBarTest, TheSlideTypeSetsTheModeAndTheToggles) {
    struct Case {
        std::optional<std::string> type;
        std::optional<std::string> pollUuid;
        bool fetched;
        ControlBarMode mode;
        bool showQa;
        bool showJoining;
        bool quizOrSurveyLine;
    };
    // Types match exactly: "tavitpoll" and "TavitPoll " with a trailing space count as standard
    // slides. A poll slide gets poll mode unless its UUID is found in the cache as a quiz or as a
    // poll with several questions. So "survey" with 2 questions gets the default mode, while
    // "single", "empty" and the uncached "unknown" stay in poll mode.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, ControlBarMode::default_, true, true, false},
        {"Standard", std::nullopt, true, ControlBarMode::default_, true, true, false},
        {"TavitIdeas", std::nullopt, true, ControlBarMode::default_, true, true, false},
        {"tavitpoll", "quiz", true, ControlBarMode::default_, true, true, false},
        {"TavitPoll ", "single", true, ControlBarMode::default_, true, true, false},
        {"TavitPoll", "quiz", false, ControlBarMode::poll, true, true, false},
        {"TavitPoll", "quiz", true, ControlBarMode::default_, true, true, true},
        {"TavitPoll", "survey", true, ControlBarMode::default_, true, true, true},
        {"TavitPoll", "single", true, ControlBarMode::poll, true, true, false},
        {"TavitPoll", "empty", true, ControlBarMode::poll, true, true, false},
        {"TavitPoll", "unknown", true, ControlBarMode::poll, true, true, false},
        {"TavitPoll", std::nullopt, true, ControlBarMode::poll, true, true, false},
        {"TavitQA", std::nullopt, true, ControlBarMode::qa, false, true, false},
        {"TavitJoining", std::nullopt, true, ControlBarMode::joining, true, false, false},
    };
    auto context = std::make_shared<CannedContext>();
    context->polls = std::vector<models::Poll>{poll("quiz", 3, true), poll("survey", 2, false),
                                               poll("single", 1, false), poll("empty", 0, false)};
    contexts_->contexts[kPresentation] = context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.value_or("(none)") + " / " + c.pollUuid.value_or("(none)"));
        resetLog();
        auto coordinator = makeCoordinator();
        // The row that skips the fetch has an empty cache, so even the quiz is treated as an
        // ordinary poll.
        if (c.fetched) {
            fetch(*coordinator);
        }
        // Both toggles start at the opposite of the expected value, so the row passes only if
        // updateForSlideType writes them.
        coordinator->model().showQaToggleButton.set(!c.showQa);
        coordinator->model().showJoiningToggle.set(!c.showJoining);
        // The call below passes only the type; the poll UUID has to come from the current slide.
        currentSlide_ = slide(c.type, c.pollUuid);
        coordinator->updateForSlideType(c.type);

        const ControlBarModel& model = coordinator->model();
        EXPECT_EQ(model.baseMode.get(), c.mode);
        EXPECT_EQ(model.showQaToggleButton.get(), c.showQa);
        EXPECT_EQ(model.showJoiningToggle.get(), c.showJoining);
        // A slide without a type is logged as "Standard".
        Strings info{"Updating control bar for slide type: " + c.type.value_or("Standard")};
        if (c.quizOrSurveyLine) {
            info.push_back("Detected quiz or survey poll (UUID: " + *c.pollUuid + ") - using default state");
        }
        EXPECT_EQ(logLines(Level::info), info);
        // No overlay is shown in these rows, so the effective mode equals the base mode.
        EXPECT_EQ(logLines(Level::debug), Strings{"Control bar mode set to: " + std::string(text(c.mode)) +
                                                  ", effective: " + std::string(text(c.mode))});
    }
}

TEST_F(ControlBarTest, AQaSlideClearsTheBadgeAndAQuestionShownInQaIsNotCounted) {
    auto coordinator = makeCoordinator();
    ControlBarModel& model = coordinator->model();
    // The badge holds a set of ids, so adding 7 twice counts it once.
    coordinator->handleQuestionAdded(7);
    coordinator->handleQuestionAdded(7);
    coordinator->handleQuestionAdded(8);
    EXPECT_EQ(model.newQuestionIds.get(), (std::set<std::int64_t>{7, 8}));
    // A question the page removed leaves the badge; one that was never counted tells nobody.
    int notices = 0;
    // Subscribed after the additions, so only the removals are counted: 7 notifies once, 42 not at
    // all.
    auto heard = model.newQuestionIds.subscribe_will_set([&](const auto&) { ++notices; });
    coordinator->removeNewQuestion(7);
    coordinator->removeNewQuestion(42);
    EXPECT_EQ(model.newQuestionIds.get(), (std::set<std::int64_t>{8}));
    EXPECT_EQ(notices, 1);

    coordinator->updateForSlideType("TavitQA");
    EXPECT_TRUE(model.newQuestionIds.get().empty());
    coordinator->handleQuestionAdded(9);
    EXPECT_TRUE(model.newQuestionIds.get().empty());

    // The second way into Q&A is the overlay on a standard slide. Question 10 arrives while it is
    // shown and is not counted either.
    currentSlide_ = slide("Standard");
    coordinator->updateForSlideType("Standard");
    coordinator->handleToggleQaVisible();
    coordinator->handleQuestionAdded(10);
    EXPECT_TRUE(model.newQuestionIds.get().empty());
}

TEST_F(ControlBarTest, TogglesKeepTheOverlaysExclusiveAndPostToBothWalls) {
    auto coordinator = makeCoordinator();
    ControlBarModel& model = coordinator->model();
    currentSlide_ = slide("TavitPoll", "p");
    // Gives the badge an entry, so that its being empty after Q&A is shown proves the toggle
    // cleared it.
    coordinator->handleQuestionAdded(1);

    coordinator->handleToggleJoiningVisible();
    EXPECT_TRUE(model.joiningVisible.get());
    EXPECT_EQ(model.effectiveMode(), ControlBarMode::joining);

    // Q&A over the joining instructions: only the Q&A command goes out, the model drops joining itself.
    coordinator->handleToggleQaVisible();
    EXPECT_TRUE(model.qaVisible.get());
    EXPECT_FALSE(model.joiningVisible.get());
    EXPECT_TRUE(model.newQuestionIds.get().empty());
    EXPECT_EQ(model.effectiveMode(), ControlBarMode::qa);

    // Hiding Q&A does not bring back the joining instructions it replaced.
    coordinator->handleToggleQaVisible();
    EXPECT_FALSE(model.qaVisible.get());
    EXPECT_FALSE(model.joiningVisible.get());

    // There is no "setJoiningScreenVisible:false" between the first two commands, although the
    // model has dropped joining by then.
    const Strings expected{"setJoiningScreenVisible:true", "setQaVisible:true", "setQaVisible:false"};
    EXPECT_EQ(walls_->main.posted, expected);
    EXPECT_EQ(walls_->presenter.posted, expected);
    EXPECT_EQ(walls_->main.withTraceContext + walls_->presenter.withTraceContext, 0);
    // Showing attaches both walls; hiding on a poll slide leaves them.
    EXPECT_EQ(walls_->calls,
              (Strings{"showMainWall", "showPresenterWall", "showMainWall", "showPresenterWall"}));
    EXPECT_EQ(logLines(Level::info),
              (Strings{"Toggling joining visibility: false -> true", "Toggling Q&A visibility: false -> true",
                       "Toggling Q&A visibility: true -> false"}));

    // Each press sends one event, whose additional_info gives the state after the press. The
    // event_uuid is the one makeCoordinator handed to the telemetry.
    const std::vector<common::Json> events = sentEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["itemName"], "btn-joining-instructions");
    EXPECT_EQ(events[0]["additional_info"], "visible");
    EXPECT_EQ(events[1]["itemName"], "btn-toggle-qa");
    EXPECT_EQ(events[1]["additional_info"], "visible");
    EXPECT_EQ(events[2]["additional_info"], "hidden");
    EXPECT_EQ(events[2]["event_uuid"], "event-1");
}

TEST_F(ControlBarTest, WithoutAPresenterWallCommandsGoToTheMainWallAndOffOnAStandardSlideHidesThem) {
    // Only the posting of commands depends on the presenter wall being there; showPresenterWall
    // and hidePresenterWall are still called.
    walls_->hasPresenter = false;
    auto coordinator = makeCoordinator();
    // A standard slide has no wall content of its own to keep, so the second press hides both
    // walls. On the poll slide in the test above they stayed.
    currentSlide_ = slide("Standard");
    coordinator->handleToggleJoiningVisible();
    coordinator->handleToggleJoiningVisible();
    EXPECT_EQ(walls_->main.posted,
              (Strings{"setJoiningScreenVisible:true", "setJoiningScreenVisible:false"}));
    EXPECT_TRUE(walls_->presenter.posted.empty());
    EXPECT_EQ(walls_->calls,
              (Strings{"showMainWall", "showPresenterWall", "hideMainWall", "hidePresenterWall"}));

    walls_->calls.clear();
    // Without a current slide the update logs an error and leaves the walls as they are, even when
    // asked to show them.
    currentSlide_.reset();
    coordinator->updateWallVisibility(true);
    EXPECT_TRUE(walls_->calls.empty());
    EXPECT_EQ(logLines(Level::error), Strings{"Unable to update wall visibility: current slide not found"});
}

TEST_F(ControlBarTest, AStateSyncPostsOnlyForAnOverlayThatWasShown) {
    auto coordinator = makeCoordinator();
    currentSlide_ = slide("TavitPoll");
    // Nothing is shown yet, so the sync has nothing to switch off and posts nothing.
    coordinator->syncWallControlState();
    EXPECT_TRUE(walls_->main.posted.empty());

    coordinator->handleToggleJoiningVisible();
    // Drops the "true" commands from the press, so the checks below see only what the sync posts.
    walls_->main.posted.clear();
    walls_->presenter.posted.clear();
    coordinator->syncWallControlState();
    EXPECT_FALSE(coordinator->model().joiningVisible.get());
    EXPECT_EQ(walls_->main.posted, Strings{"setJoiningScreenVisible:false"});
    EXPECT_EQ(walls_->presenter.posted, Strings{"setJoiningScreenVisible:false"});

    coordinator->handleToggleQaVisible();
    walls_->main.posted.clear();
    coordinator->syncWallControlState();
    EXPECT_FALSE(coordinator->model().qaVisible.get());
    EXPECT_EQ(walls_->main.posted, Strings{"setQaVisible:false"});
}

TEST_F(ControlBarTest, ThePageReportIsWrittenWholeAndEqualValuesStillNotify) {
    auto coordinator = makeCoordinator();
    // Each report writes three observed values. The second, equal report raises the count from 3
    // to 6, so writes are not filtered by equality.
    int changes = 0;
    auto observation = coordinator->observe([&] { ++changes; });
    coordinator->applyControlBarState(true, true, true);
    EXPECT_TRUE(coordinator->model().questionHighlighted.get());
    EXPECT_TRUE(coordinator->model().pollLocked.get());
    EXPECT_FALSE(coordinator->model().pollResultsHidden.get());
    EXPECT_EQ(changes, 3);
    coordinator->applyControlBarState(true, true, true);
    EXPECT_EQ(changes, 6);
    // The report says whether results are visible and the model stores the opposite: all true
    // leaves pollResultsHidden false, all false sets it.
    coordinator->applyControlBarState(false, false, false);
    EXPECT_TRUE(coordinator->model().pollResultsHidden.get());
}

TEST_F(ControlBarTest, ShowResultsStepsTheShowOnlyOnATwoStepSingleQuestionPoll) {
    auto context = std::make_shared<CannedContext>();
    context->polls = std::vector<models::Poll>{poll("single", 1, false), poll("survey", 2, false)};
    contexts_->contexts[kPresentation] = context;
    auto coordinator = makeCoordinator();
    fetch(*coordinator);

    // One question and two timeline steps: showing results moves the show forward, hiding them
    // moves it back, and the walls get no command.
    currentSlide_ = slide("TavitPoll", "single", 2);
    coordinator->handleTogglePollResults(true);
    coordinator->handleTogglePollResults(false);
    EXPECT_EQ(nexts_, 1);
    EXPECT_EQ(previouses_, 1);
    EXPECT_TRUE(walls_->main.posted.empty());

    // Each slide breaks one of the two conditions: the first has three steps, the second a poll
    // with two questions. Both post to the walls, and nexts_ stays at 1.
    for (const auto& other : {slide("TavitPoll", "single", 3), slide("TavitPoll", "survey", 2)}) {
        currentSlide_ = other;
        coordinator->handleTogglePollResults(true);
    }
    EXPECT_EQ(nexts_, 1);
    EXPECT_EQ(walls_->main.posted, (Strings{"setPollResultsVisible:true", "setPollResultsVisible:true"}));
    EXPECT_EQ(walls_->presenter.posted, walls_->main.posted);
    // The model waits for the page's report.
    EXPECT_FALSE(coordinator->model().pollResultsHidden.get());
    // Two presses that stepped the show and two that posted: an event is sent either way.
    EXPECT_EQ(sentEvents().size(), 4u);
}

TEST_F(ControlBarTest, AnsweredAndRestoredQuestionsGoToTheMainWallOnly) {
    // Without an event UUID the events must lack the event_uuid key altogether, which the last
    // check confirms.
    auto coordinator = makeCoordinator(std::nullopt);
    coordinator->handleMarkQuestionAnswered();
    coordinator->handleRestoreLastQuestion();
    EXPECT_EQ(walls_->main.posted, (Strings{"markQuestionAnswered", "restoreQuestion"}));
    EXPECT_TRUE(walls_->presenter.posted.empty());
    const std::vector<common::Json> events = sentEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event"], "element-click");
    EXPECT_EQ(events[0]["itemName"], "btn-mark-answered");
    EXPECT_EQ(events[1]["itemName"], "btn-restore-last-question");
    EXPECT_FALSE(events[0].contains("additional_info"));
    EXPECT_FALSE(events[0].contains("event_uuid"));
}

TEST_F(ControlBarTest, FetchesFillTheCacheAndTheQaSettingAndLogWhatIsMissing) {
    auto coordinator = makeCoordinator();
    // The first fetch finds the manager but no context for the presentation and logs one warning
    // for the polls and one for the settings. The second has no manager, so each of the two tasks
    // logs that instead, four lines in all.
    fetch(*coordinator);
    hasManager_ = false;
    fetch(*coordinator);
    EXPECT_EQ(logLines(Level::warning), (Strings{"Unable to fetch polls", "Unable to fetch event settings",
                                                 "PresentationContextManager not available",
                                                 "PresentationContextManager not available"}));

    hasManager_ = true;
    // A context with neither polls nor an event gives the same two warnings as no context, and Q&A
    // stays enabled.
    auto context = std::make_shared<CannedContext>();
    contexts_->contexts[kPresentation] = context;
    resetLog();
    fetch(*coordinator);
    EXPECT_EQ(logLines(Level::warning), (Strings{"Unable to fetch polls", "Unable to fetch event settings"}));
    EXPECT_TRUE(coordinator->model().qaEnabled.get());

    // Two polls with the same UUID make one cache entry, and the later one wins: "a" is a quiz
    // only in the second.
    context->polls = std::vector<models::Poll>{poll("a", 1, false), poll("a", 2, true)};
    context->event = models::TavitEvent{};
    context->event->enable_questions = false;
    fetch(*coordinator);
    ASSERT_EQ(coordinator->pollsCache().size(), 1u);
    EXPECT_TRUE(coordinator->isQuizPoll("a"));
    EXPECT_FALSE(coordinator->model().qaEnabled.get());

    // An unset enable_questions counts as enabled, and the fetch replaces the false stored by the
    // one before.
    context->event->enable_questions.reset();
    fetch(*coordinator);
    EXPECT_TRUE(coordinator->model().qaEnabled.get());
}

TEST_F(ControlBarTest, AFetchThatOutlivesTheCoordinatorChangesNothing) {
    auto context = std::make_shared<CannedContext>();
    context->polls = std::vector<models::Poll>{poll("a", 1, false)};
    contexts_->contexts[kPresentation] = context;
    auto coordinator = makeCoordinator();
    // The order matters: the fetch is spawned, the test gives up its coordinator, and only then is
    // the loop run to idle. The polls are available, so a warning would mean the fetch took the
    // missing coordinator for missing data.
    scope_.spawn(loop_, coordinator->fetchPolls());
    coordinator.reset();
    loop_.run_until_idle();
    EXPECT_TRUE(logLines(Level::warning).empty());
}

}  // namespace
}  // namespace tavit::addin::controlbar::testing
