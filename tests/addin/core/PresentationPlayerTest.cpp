/*
 * Runs the slide show player against recording fakes of the walls, the control bar and the images
 * cache, and checks what it tells each of them. `makePlayer` builds a player over a six-slide deck
 * and repeats the calls with which the controller configures one; a test then moves the timeline,
 * changes slides, flips flags or disposes of the player. Asynchronous work runs when a test runs
 * `loop_`. Each player gets new walls, while the flags, the control bar host and the log are
 * shared by all players of one test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavit/addin/core/PresentationPlayer.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/OneShot.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/notifications/NotificationCenter.h"

namespace tavit::addin::core {
namespace {

using models::HostSlide;
using models::SlideTimelineItem;
using platform::log::CaptureLogHandler;
using platform::log::Level;

// The defaulted comparison lets whole lists of posts be compared, which checks their order and
// number as well as their content.
struct Post {
    std::string slideId;
    std::int64_t index;
    bool operator==(const Post&) const = default;
};

class FakeWall final : public WallPositionSink {
  public:
    void postNavigatedOnTimeline(const std::string& slideId, std::int64_t index) override {
        posts.push_back({slideId, index});
    }
    void postControlMessage(const WallControlMessage& message) override { controls.push_back(message); }
    std::vector<Post> posts;
    std::vector<WallControlMessage> controls;
};

// Stands in for both walls and keeps their state in plain fields. Without a mirror there is no
// presenter wall: `presenterWall` returns null and showing it has no effect.
class FakeWalls final : public PresentationWalls {
  public:
    explicit FakeWalls(bool mirrorView) : hasMirror(mirrorView) {}

    bool presenterWallEnabled() const override { return enabled; }
    void setPresenterWallEnabled(bool value) override { enabled = value; }
    WallPositionSink& mainWall() override { return main; }
    WallPositionSink* presenterWall() override { return hasMirror ? &presenter : nullptr; }
    void showMainWall() override { mainShown = true; }
    // Takes effect only with a mirror and the enabled flag, so `presenterShown` also tells whether
    // the player set that flag before asking. A wall already shown stays shown.
    void showPresenterWall() override { presenterShown = presenterShown || (hasMirror && enabled); }
    void hideMainWall() override { mainShown = false; }
    void hidePresenterWall() override { presenterShown = false; }
    void focusSlideShowView() override { ++focused; }
    void cleanup() override {
        mainShown = presenterShown = false;
        ++cleanups;
    }

    bool hasMirror;
    bool enabled = false;
    bool mainShown = false;
    bool presenterShown = false;
    int focused = 0;
    int cleanups = 0;
    FakeWall main;
    FakeWall presenter;
};

class FakeCoordinator final : public ControlBarCoordinator {
  public:
    void syncWallControlState() override { ++syncs; }
    void updateForSlideType(const std::optional<std::string>& type) override { types.push_back(type); }
    platform::async::Task<void> fetchPolls() override { return count(&polls); }
    platform::async::Task<void> fetchEventSettings() override { return count(&settings); }
    void trackInitialized() override { ++initialized; }
    void trackInitializationFailure(const std::string& reason) override { failures.push_back(reason); }
    void trackHidden() override { ++hidden; }

    // Has no suspension point, so the fetch is over as soon as it runs, and the counter tells how
    // often it ran.
    static platform::async::Task<void> count(int* counter) {
        ++*counter;
        co_return;
    }

    int syncs = 0, polls = 0, settings = 0, initialized = 0, hidden = 0;
    std::vector<std::optional<std::string>> types;
    std::vector<std::string> failures;
};

// Keeps the setup and the coordinator last handed over, so that tests can call the setup's
// callbacks and read what the coordinator was told. Separate counts for making and installing show
// whether a coordinator was reused.
class FakeControlBarHost final : public ControlBarHost {
  public:
    std::shared_ptr<ControlBarCoordinator> makeCoordinator(ControlBarSetup made) override {
        setup = std::move(made);
        coordinator = std::make_shared<FakeCoordinator>();
        ++coordinatorsMade;
        return coordinator;
    }
    void installView(const std::shared_ptr<ControlBarCoordinator>&,
                     const std::shared_ptr<platform::view::View>&) override {
        shown = true;
        ++installs;
    }
    void removeView() override { shown = false; }

    std::shared_ptr<FakeCoordinator> coordinator;
    std::optional<ControlBarSetup> setup;
    int coordinatorsMade = 0, installs = 0;
    bool shown = false;
};

HostSlide slide(std::string id, std::optional<std::string> type, std::optional<std::size_t> steps) {
    HostSlide made;
    made.id = std::move(id);
    made.type = std::move(type);
    // No value and 0 are different cases: without `steps` the slide has no timeline at all, with 0
    // it has an empty one, and the player treats the two differently on entering a slide.
    if (steps) {
        made.timeline = std::vector<SlideTimelineItem>(*steps);
    }
    return made;
}

// A deck: 256 a two-step poll, 257 a Standard slide, 258 a three-step Q&A, 259 an empty timeline,
// 260 no timeline, 261 no type.
models::HostPresentation deck() {
    models::HostPresentation presentation;
    presentation.eventUuid = "event-1";
    presentation.eventSectionUuid = "section-1";
    presentation.slides = {slide("256@1700000000", "TavitPoll", 2),
                           slide("257", "Standard", 3),
                           slide("258@x", "TavitQA", 3),
                           slide("259", "TavitPoll", 0),
                           slide("260", "TavitJoining", std::nullopt),
                           slide("261", std::nullopt, 2)};
    return presentation;
}

class PresentationPlayerTest : public ::testing::Test {
  protected:
    // Loop and scope are closed in the body, while the flags, gate and counters that pending work
    // may touch still exist.
    ~PresentationPlayerTest() override {
        loop_.close();
        scope_.close();
    }

    // The test's loop and scope; the show's window is never stepped here.
    PresentationPlayer::Required required() {
        return {loop_, scope_, [](const SlideShowWindowReference&) {},
                [](const SlideShowWindowReference&) {}};
    }

    // Replaces `walls_` on each call, so posts and counts start from zero for the new player.
    std::shared_ptr<PresentationPlayer> makePlayer(std::int32_t slideId, bool presenterView = false,
                                                   bool mirrorView = true) {
        walls_ = std::make_shared<FakeWalls>(mirrorView);
        PresentationPlayer::Configuration configuration;
        configuration.presentationFullName = "/Users/me/Deck.pptx";
        configuration.presentationId = 7;
        configuration.slideShowView = platform::view::make_view("PPTSlideShowView");
        if (presenterView) {
            configuration.presenterView = platform::view::make_view("NSView");
        }
        configuration.activePresentation = deck();
        configuration.wallManager = walls_;
        configuration.currentSlideId = slideId;
        PresentationPlayer::Optional optional;
        optional.log = platform::log::Logger("PresentationPlayer", log_);
        // The lambda reads `flags_` when it is called, so a test can flip a flag later; a name
        // never set counts as off. `&userFeatures_` is the sender whose notifications the player
        // is to observe.
        optional.featureFlags.emplace(PresentationPlayer::FeatureFlags{
            [this](const std::string& name) { return flags_[name]; }, notifications_, &userFeatures_});
        // As the controller hands the player its images cache.
        optional.imagesCache = std::make_shared<TestImagesCache>(this);
        optional.controlBarHost = bar_;
        auto player = PresentationPlayer::make(std::move(configuration), required(), std::move(optional));
        // As the controller configures a new player.
        player->updateCurrentSlide(slideId);
        player->invalidateWallVisibility();
        player->observeFeatureFlagChanges();
        return player;
    }

    // The controller's images cache as the player sees it: only the control bar's pictures matter here.
    class TestImagesCache final : public imagescache::ImagesCacheInterface {
      public:
        // Holds a bare pointer to the fixture. State is read through it on each call, so setting
        // `imagesCached_` or `cacheGate_` after the player is made still has an effect.
        explicit TestImagesCache(PresentationPlayerTest* test) : test_(test) {}
        platform::async::Task<std::string> interactionImagePath(models::InteractionType) override {
            co_return "";
        }
        platform::async::Task<std::string> imagePath(std::string) override { co_return ""; }
        platform::async::Task<std::string> interactionImagesRoot() override { co_return ""; }
        platform::async::Task<void> updateCache() override { co_await refreshCache(test_); }
        platform::async::Task<bool> arePresenterViewImagesCached() override {
            co_return co_await cached(test_);
        }

      private:
        PresentationPlayerTest* test_;
    };

    static platform::async::Task<bool> cached(PresentationPlayerTest* test) { co_return test->imagesCached_; }
    static platform::async::Task<void> refreshCache(PresentationPlayerTest* test) {
        // Counted before the gate, so an update that is still held there already shows in
        // `cacheUpdates_`.
        ++test->cacheUpdates_;
        // Without a gate the update finishes at once; with one it stays suspended until the test
        // resumes it, which leaves time to act in the middle of the set-up.
        if (test->cacheGate_) {
            co_await *test->cacheGate_;
        }
    }
    // Takes the pointer by value, so the coroutine keeps the player alive until the set-up has
    // ended, even if the test lets go of its own.
    static platform::async::Task<void> setUp(std::shared_ptr<PresentationPlayer> player) {
        co_await player->setUpControlBar();
    }

    std::vector<std::string> logged(Level level) const {
        std::vector<std::string> texts;
        for (const auto& record : log_->records()) {
            if (record.level == level) {
                texts.push_back(record.message);
            }
        }
        return texts;
    }

    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"player test"};
    std::shared_ptr<CaptureLogHandler> log_ = std::make_shared<CaptureLogHandler>(Level::trace);
    std::map<std::string, bool> flags_;
    platform::notifications::NotificationCenter notifications_;
    // The value is never used; the address serves as the identity of the notifications' sender.
    int userFeatures_ = 0;
    // True by default, so a test that does not care about the pictures triggers no cache update.
    bool imagesCached_ = true;
    int cacheUpdates_ = 0;
    std::optional<platform::async::OneShot<void>> cacheGate_;
    std::shared_ptr<FakeControlBarHost> bar_ = std::make_shared<FakeControlBarHost>();
    std::shared_ptr<FakeWalls> walls_;
};

TEST_F(PresentationPlayerTest, TheTimelineMovesAndEveryWallIsTold) {
    struct Case {
        const char* name;
        std::int32_t slideId;
        std::int64_t startStep;  // reached by "next" moves first
        std::vector<std::pair<const char*, std::int64_t>> moves;
        std::vector<std::int64_t> posted;
    };
    // The step is not capped by the timeline: three "next" moves on the two-step poll post 1, 2,
    // 3. Going back stops at 0, so next, previous, previous posts 1 and 0 and then nothing.
    // Standard slides and slides without a timeline still post, but the step stays at 0.
    const std::vector<Case> cases{
        {"previous at step 0 posts nothing", 256, 0, {{"previous", -1}}, {}},
        {"next on a two-step poll posts 1", 256, 0, {{"next", 1}}, {1}},
        {"next past the end keeps counting", 256, 0, {{"next", 1}, {"next", 1}, {"next", 1}}, {1, 2, 3}},
        {"previous after next goes back", 258, 0, {{"next", 1}, {"previous", -1}, {"previous", -1}}, {1, 0}},
        {"Standard posts the unchanged step", 257, 0, {{"next", 1}}, {0}},
        {"no timeline posts the unchanged step", 260, 0, {{"next", 1}}, {0}},
        {"no type counts as not Standard", 261, 0, {{"next", 1}}, {1}},
        {"an unknown slide posts nothing", 999, 0, {{"next", 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = makePlayer(c.slideId);
        for (const auto& [trigger, step] : c.moves) {
            player->moveTimeline(trigger, step);
        }
        std::vector<Post> expected;
        for (std::int64_t index : c.posted) {
            expected.push_back({player->currentSlide() ? player->currentSlide()->id : "", index});
        }
        EXPECT_EQ(walls_->main.posts, expected);
        // Both walls must have received the same posts in the same order; `makePlayer` gives the
        // walls a mirror unless told otherwise.
        EXPECT_EQ(walls_->presenter.posts, expected);
    }
    // The log spans all the cases, so its front belongs to the first one, on slide 256.
    EXPECT_EQ(logged(Level::debug).front(),
              "Found slide: HostSlide(id: \"256@1700000000\", type: \"TavitPoll\", "
              "title: nil, pollUuid: nil, pollQuestionUuid: nil, "
              "keepPollActive: nil, timeline: 2 items)");
    const auto debug = logged(Level::debug);
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Ignoring previous step"), debug.end());
    // Comes from the case that moves on past the end: the timeline has 2 items and the third move
    // reaches step 3.
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Timeline steps count 2, current step 3"), debug.end());
    EXPECT_EQ(logged(Level::info).front(),
              "PresentationPlayer: moveTimeline to slide 256@1700000000 for "
              "presentation /Users/me/Deck.pptx");
}

TEST_F(PresentationPlayerTest, EnteringASlideSetsTheStepByDirection) {
    // The direction comes from comparing `slideIndex` with `lastViewed`. Going back from 4 to 3
    // enters at the last step, 3 - 1 = 2 for three steps and 0 - 1 = -1 for an empty timeline.
    // Going forwards enters at 0, and so does the first slide, where `lastViewed` is -1. With
    // equal indices or no timeline, step 5 stays.
    struct Case {
        const char* name;
        std::int32_t slideId;
        std::int32_t slideIndex;
        std::int32_t lastViewed;
        std::int64_t expected;
    };
    // The player stands at step 5 of slide 256 before each change.
    for (const Case& c :
         {Case{"three steps backwards", 258, 3, 4, 2}, Case{"three steps forwards", 258, 3, 2, 0},
          Case{"first slide of the show", 258, 3, -1, 0}, Case{"same index keeps", 258, 3, 3, 5},
          Case{"empty timeline backwards", 259, 4, 5, -1}, Case{"no timeline keeps", 260, 5, 6, 5}}) {
        SCOPED_TRACE(c.name);
        auto player = makePlayer(256);
        // Slide 256 has only two steps, but the count goes on past the end, so five moves do reach
        // step 5.
        for (int i = 0; i < 5; ++i) {
            player->moveTimeline("next", 1);
        }
        // Drops the five posts of the preparation, so the one left below is the slide change's
        // own.
        walls_->main.posts.clear();
        player->onSlideShowNextSlide(c.slideId, c.slideIndex, c.lastViewed);
        EXPECT_EQ(player->currentSlideId(), c.slideId);
        EXPECT_EQ(player->currentSlideStep(), c.expected);
        // One post is due even when the step was kept, because the walls need to learn of the new
        // slide.
        ASSERT_EQ(walls_->main.posts.size(), 1U);
        EXPECT_EQ(walls_->main.posts[0], (Post{player->currentSlide()->id, c.expected}));
    }

    // A slide the deck does not hold: no current slide, nothing posted, the walls stay as they were.
    auto player = makePlayer(256);
    ASSERT_TRUE(walls_->mainShown);
    player->onSlideShowNextSlide(4242, 9, 8);
    EXPECT_FALSE(player->currentSlide());
    EXPECT_TRUE(walls_->main.posts.empty());
    EXPECT_TRUE(walls_->mainShown);
    // Evaluating the walls for a slide that cannot be found logs an error, which names the id that
    // was asked for.
    player->invalidateWallVisibility();
    EXPECT_EQ(logged(Level::error).back(),
              "Unable to invalidate Wall visibility: Slide with ID 4242 not found.");
}

TEST_F(PresentationPlayerTest, SlideIdsAreReadAsSigned32BitNumbersBeforeTheAt) {
    auto player = makePlayer(256);
    // Text that is no number counts as -1.
    models::HostPresentation presentation;
    // 2147483648 is one more than a signed 32-bit number can hold, so it counts as no number, like
    // "x12", the empty id and "12 " with its trailing space.
    for (const char* id : {"+12@a", "-3", "2147483648", "x12", "", "12 "}) {
        presentation.slides.push_back(slide(id, "TavitPoll", 1));
    }
    struct Case {
        std::int32_t slideId;
        std::optional<std::string> found;
    };
    // Several ids here read as -1, and the search returns the first of them in deck order,
    // "2147483648". Looking for 0 finds nothing, which shows that unreadable text is not taken for
    // 0.
    for (const Case& c : {Case{12, "+12@a"}, Case{-3, "-3"}, Case{-1, "2147483648"}, Case{0, std::nullopt}}) {
        walls_ = std::make_shared<FakeWalls>(false);
        PresentationPlayer::Configuration configuration;
        configuration.activePresentation = presentation;
        configuration.wallManager = walls_;
        auto other = PresentationPlayer::make(std::move(configuration), required());
        other->updateCurrentSlide(c.slideId);
        EXPECT_EQ(other->currentSlide() ? std::optional(other->currentSlide()->id) : std::nullopt, c.found)
            << c.slideId;
    }
}

// A slide without a type counts as interactive; of the types tried here, Standard is the one that
// hides the walls.
TEST_F(PresentationPlayerTest, WallsShowOnInteractiveSlidesOnly) {
    struct Case {
        const char* name;
        std::int32_t slideId;
        bool presenterFlag;
        bool mainShown;
        bool presenterShown;
    };
    for (const Case& c : {Case{"poll, presenter flag off", 256, false, true, false},
                          Case{"poll, presenter flag on", 256, true, true, true},
                          Case{"no type shows the walls", 261, true, true, true},
                          Case{"Standard hides both", 257, true, false, false}}) {
        SCOPED_TRACE(c.name);
        // Set before the player is made, because `makePlayer` already evaluates the walls and with
        // them this flag.
        flags_[kWallInPresenterViewFlag] = c.presenterFlag;
        auto player = makePlayer(c.slideId);
        EXPECT_EQ(walls_->enabled, c.presenterFlag);
        EXPECT_EQ(walls_->mainShown, c.mainShown);
        EXPECT_EQ(walls_->presenterShown, c.presenterShown);
        // Hiding the walls gives the focus back to the slide show once; while the main wall shows,
        // the focus is left alone.
        EXPECT_EQ(walls_->focused, c.mainShown ? 0 : 1);
    }

    // Moving from a poll onto a Standard slide hides both walls and gives the keyboard back to the show.
    flags_[kWallInPresenterViewFlag] = true;
    auto player = makePlayer(256);
    ASSERT_TRUE(walls_->mainShown && walls_->presenterShown);
    player->onSlideShowNextSlide(257, 2, 1);
    EXPECT_FALSE(walls_->mainShown);
    EXPECT_FALSE(walls_->presenterShown);
    EXPECT_EQ(walls_->focused, 1);
}

TEST_F(PresentationPlayerTest, TheWallAspectRatioIsThe32BitQuotient) {
    // The exact quotient 4/3 has no end in binary. As a 32-bit float it is slightly above 4/3 and
    // prints as 1.3333334, where a 64-bit quotient would go on with threes.
    EXPECT_EQ(wallAspectRatio(720, 540), 1.3333334f);
    EXPECT_EQ(wallAspectRatio(960, 540), 1.7777778f);
    // As the wall view prints it: the shortest text that reads back as the same float.
    char text[32];
    // Eight significant digits are needed here: with seven the text would be 1.333333, which reads
    // back as a different float. `snprintf` takes a double for `%g`, hence the cast.
    std::snprintf(text, sizeof text, "%.8g", static_cast<double>(wallAspectRatio(720, 540)));
    EXPECT_STREQ(text, "1.3333334");
    std::snprintf(text, sizeof text, "%.8g", static_cast<double>(wallAspectRatio(960, 540)));
    EXPECT_STREQ(text, "1.7777778");
}

TEST_F(PresentationPlayerTest, TheControlBarFollowsItsFlagWithOneCoordinator) {
    flags_[kPresenterControlBarFlag] = true;
    // Makes the set-up refresh the images cache first, which is the one update counted below.
    imagesCached_ = false;
    auto player = makePlayer(256, /*presenterView=*/true);
    scope_.spawn(loop_, setUp(player));
    loop_.run_until_idle();
    EXPECT_EQ(cacheUpdates_, 1);
    ASSERT_TRUE(bar_->coordinator);
    EXPECT_TRUE(bar_->shown);
    EXPECT_EQ(bar_->setup->slideshowId, player->slideshowSessionId());
    // A UUID in its upper-case text form.
    EXPECT_EQ(player->slideshowSessionId().size(), 36U);
    EXPECT_TRUE(std::none_of(player->slideshowSessionId().begin(), player->slideshowSessionId().end(),
                             [](char c) { return c >= 'a' && c <= 'z'; }));
    EXPECT_EQ(bar_->setup->eventUuid, "event-1");
    // Compares addresses: the control bar must work on the player's own wall manager, not on a
    // copy.
    EXPECT_EQ(&*bar_->setup->wallManager, &player->wallManager());
    EXPECT_EQ(bar_->setup->currentSlide()->id, "256@1700000000");
    EXPECT_EQ(bar_->coordinator->initialized, 1);
    EXPECT_EQ(bar_->coordinator->polls, 1);
    EXPECT_EQ(bar_->coordinator->settings, 1);
    // Once on installation, once after the fetches.
    EXPECT_EQ(bar_->coordinator->types, (std::vector<std::optional<std::string>>{"TavitPoll", "TavitPoll"}));

    // Moving the timeline also brings the bar's wall controls up to date, once per move.
    player->moveTimeline("next", 1);
    EXPECT_EQ(bar_->coordinator->syncs, 1);

    // Off: hidden once, walls re-evaluated. On again: the same coordinator, no second fetch.
    flags_[kPresenterControlBarFlag] = false;
    notifications_.post("featureFlagsDidChange", &userFeatures_);
    notifications_.post("featureFlagsDidChange", &notifications_);  // another sender is not observed
    loop_.run_until_idle();
    EXPECT_FALSE(bar_->shown);
    // Stays at 1 although two notifications were posted, since the second came from a sender the
    // player does not observe.
    EXPECT_EQ(bar_->coordinator->hidden, 1);
    EXPECT_EQ(logged(Level::info).back(),
              "Feature flags changed during slideshow, refreshing presenter features.");
    flags_[kPresenterControlBarFlag] = true;
    flags_[kWallInPresenterViewFlag] = true;
    notifications_.post("featureFlagsDidChange", &userFeatures_);
    loop_.run_until_idle();
    EXPECT_TRUE(bar_->shown);
    EXPECT_TRUE(walls_->presenterShown);
    // Switching the bar back on installs the view a second time but keeps its coordinator, and so
    // the polls and settings fetched before.
    EXPECT_EQ(bar_->coordinatorsMade, 1);
    EXPECT_EQ(bar_->installs, 2);
    EXPECT_EQ(bar_->coordinator->polls, 1);
    EXPECT_EQ(bar_->coordinator->settings, 1);

    // The callbacks hold the player weakly.
    auto setup = *bar_->setup;
    player.reset();
    EXPECT_FALSE(setup.currentSlide());
}

TEST_F(PresentationPlayerTest, NoControlBarWithoutFlagOrPresenterViewOrAfterDisposal) {
    // No flag has been set yet, so the control bar counts as switched off although there is a
    // presenter view.
    auto player = makePlayer(256, /*presenterView=*/true);
    scope_.spawn(loop_, setUp(player));
    loop_.run_until_idle();
    EXPECT_EQ(bar_->coordinatorsMade, 0);

    flags_[kPresenterControlBarFlag] = true;
    player = makePlayer(256, /*presenterView=*/false);
    scope_.spawn(loop_, setUp(player));
    loop_.run_until_idle();
    EXPECT_EQ(bar_->coordinatorsMade, 0);
    // Calling the installation directly is refused as well: the missing presenter view is checked
    // there, not just in the set-up.
    EXPECT_FALSE(player->installControlBarView());

    // Disposed while the images cache is being refreshed: the bar is not built.
    imagesCached_ = false;
    // An armed gate stops the set-up inside the cache update, so `dispose` falls between its start
    // and the building of the bar.
    cacheGate_.emplace();
    player = makePlayer(256, /*presenterView=*/true);
    scope_.spawn(loop_, setUp(player));
    loop_.run_until_idle();
    player->dispose();
    // Lets the suspended set-up go on; it has to notice on its own that the player was disposed in
    // the meantime.
    cacheGate_->resume();
    loop_.run_until_idle();
    EXPECT_EQ(bar_->coordinatorsMade, 0);
    EXPECT_FALSE(bar_->shown);
}

TEST_F(PresentationPlayerTest, DisposeCleansTheWallsUpAndStopsObserving) {
    flags_[kPresenterControlBarFlag] = true;
    auto player = makePlayer(256, /*presenterView=*/true);
    scope_.spawn(loop_, setUp(player));
    loop_.run_until_idle();
    ASSERT_TRUE(bar_->shown);

    player->dispose();
    EXPECT_TRUE(player->isDisposed());
    // The walls are cleaned up once, which also hides them; the control bar's view is removed
    // separately through its host.
    EXPECT_EQ(walls_->cleanups, 1);
    EXPECT_FALSE(walls_->mainShown);
    EXPECT_FALSE(bar_->shown);
    // The last slide stays readable for the controller's poll check.
    EXPECT_EQ(player->currentSlide()->id, "256@1700000000");

    // A player that still observed would log the change of feature flags, so an unchanged number
    // of records shows that the observation has ended.
    const auto records = log_->records().size();
    notifications_.post("featureFlagsDidChange", &userFeatures_);
    loop_.run_until_idle();
    EXPECT_EQ(log_->records().size(), records);
}

}  // namespace
}  // namespace tavit::addin::core
