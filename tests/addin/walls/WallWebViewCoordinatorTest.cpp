/*
 * Drives a main wall's coordinator over the fixture's fake web view. A key enters at
 * WallWKWebView::keyDown and comes out as a command name in calls_; load times enter at didLoad
 * and come out as an event in destination_. SetUp makes the coordinator before a player exists, so
 * a test that expects a command calls addPlayer() first, and the player is looked up when the key
 * arrives.
 */
#include <gtest/gtest.h>

#include "WallsFixture.h"
#include "tavit/addin/walls/WallWebViewCoordinator.h"

namespace tavit::addin::walls::testing {
namespace {

namespace pw = platform::webview;

constexpr std::uint32_t kShift = 1;

class WallWebViewCoordinatorTest : public WallsTest {
  protected:
    void SetUp() override {
        coordinator_ =
            WallWebViewCoordinator::make(kKey, std::nullopt, {}, webview::WallRole::main, wallEnvironment());
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // wall_.
        wall_ = std::dynamic_pointer_cast<WallWKWebView>(coordinator_->webView());
        ASSERT_TRUE(wall_);
    }
    void TearDown() override {
        // Runs a second time for a test that has already disposed the coordinator, so dispose()
        // has to bear being repeated.
        coordinator_->dispose();
        WallsTest::TearDown();
    }

    std::shared_ptr<WallWebViewCoordinator> coordinator_;
    std::shared_ptr<WallWKWebView> wall_;
};

TEST_F(WallWebViewCoordinatorTest, TheKeyTableSteersTheShowWhateverTheModifiersAndConsumesItsKeys) {
    addPlayer();
    struct Case {
        std::uint32_t keyValue;
        std::uint32_t modifiers;
        const char* call;
    };
    const Case cases[] = {
        {'p', 0, "previous"},    {'P', kShift, "previous"}, {0xff08, 0, "previous"},
        {0xff55, 0, "previous"}, {0xff51, 0, "previous"},   {0xff52, kShift, "previous"},
        {'n', 0, "next"},        {'N', kShift, "next"},     {' ', 0, "next"},
        {' ', kShift, "next"},   {0xff56, 0, "next"},       {0xff53, kShift, "next"},
        {0xff54, 0, "next"},     {0xff1b, 0, "exit"},
    };
    for (const Case& key : cases) {
        // Cleared for each key, so the comparison with a one-element list proves that the key gave
        // exactly one command.
        calls_.clear();
        EXPECT_TRUE(wall_->keyDown({key.keyValue, key.modifiers})) << key.keyValue;
        EXPECT_EQ(calls_, std::vector<std::string>{key.call}) << key.keyValue;
    }
    calls_.clear();
    for (const std::uint32_t other : {std::uint32_t{'a'}, std::uint32_t{0xff0d}, std::uint32_t{'q'}}) {
        EXPECT_FALSE(wall_->keyDown({other, 0})) << other;
    }
    EXPECT_TRUE(calls_.empty());
}

TEST_F(WallWebViewCoordinatorTest, WithoutAPlayerATableKeyIsStillConsumedAndTheMissingPlayerLogged) {
    // The mark keeps whatever SetUp logged under this label out of the comparison below.
    const std::size_t logStart = logOf("WallWebViewCoordinator").size();
    EXPECT_TRUE(wall_->keyDown({'n', 0}));
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(lines("WallWebViewCoordinator", Level::error, logStart),
              std::vector<std::string>{"Unable to find player for presentation with ID Deck.pptx."});
}

TEST_F(WallWebViewCoordinatorTest, AfterDisposeEveryKeyGoesToThePage) {
    addPlayer();
    // Disposing takes the delegate away, so even keys of the table are no longer consumed,
    // although a player is registered.
    coordinator_->dispose();
    EXPECT_EQ(wall_->controlSlideShowDelegate(), nullptr);
    EXPECT_FALSE(wall_->keyDown({'n', 0}));
    EXPECT_FALSE(wall_->keyDown({0xff1b, 0}));
    EXPECT_TRUE(calls_.empty());
}

TEST_F(WallWebViewCoordinatorTest, ThePresenterWallsPlayerKeyIsTheMainWallsKey) {
    // No player is stored under the presenter's own key; the second argument, the main wall's key,
    // is what lets the lookup succeed.
    auto presenter = WallWebViewCoordinator::make("Deck.pptx_presenter", std::string(kKey), {},
                                                  webview::WallRole::presenter, wallEnvironment());
    addPlayer();
    presenter->exitSlideShow();
    presenter->navigatePrevious();
    EXPECT_EQ(calls_, (std::vector<std::string>{"exit", "previous"}));
    presenter->dispose();
}

TEST_F(WallWebViewCoordinatorTest, TheLoadIsTrackedInWholeMillisecondsTruncated) {
    // The values tell truncation from rounding: 1.2345 s is 1234.5 ms and 0.0999 s is 99.9 ms,
    // which rounding would turn into 1235 and 100.
    coordinator_->didLoad(1.2345, 0.0999);
    loop_.run_until_idle();
    ASSERT_EQ(destination_->events(), std::vector<std::string>{"initialization"});
    const common::Json data = destination_->data().at(0);
    EXPECT_EQ(data["component"], "wall");
    EXPECT_EQ(data["payloadVersion"], 2);
    EXPECT_EQ(data["status"], "success");
    EXPECT_EQ(data["frame_loading_time_ms"], 1234);
    EXPECT_EQ(data["component_loading_time_ms"], 99);
    EXPECT_FALSE(data.contains("entityId"));
    EXPECT_FALSE(data.contains("additionalInfo"));

    // Without a telemetry client only the log lines are written.
    telemetry_ = nullptr;
    const std::size_t logStart = logOf("WallWebViewCoordinator").size();
    coordinator_->didLoad(1, 1);
    loop_.run_until_idle();
    EXPECT_EQ(destination_->events().size(), 1U);
    EXPECT_EQ(lines("WallWebViewCoordinator", Level::debug, logStart),
              std::vector<std::string>{"Wall has been loaded for presentation Deck.pptx."});
}

}  // namespace
}  // namespace tavit::addin::walls::testing
