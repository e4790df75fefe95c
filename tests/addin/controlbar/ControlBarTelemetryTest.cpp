/*
 * Checks which events the control bar's telemetry object sends and what they hold. Each test calls
 * the tracking methods directly, then reads the encoded events that the fixture's client wrote to
 * memory. The object keeps one piece of state, whether the bar is displayed, and appearance and
 * hiding depend on it, so the order of calls decides how many events come out. Failures and clicks
 * are sent on every call.
 */
#include "tavit/addin/controlbar/ControlBarTelemetry.h"

#include <gtest/gtest.h>

#include "ControlBarFixture.h"

namespace tavit::addin::controlbar::testing {
namespace {

// Six calls give three events. The first hide finds nothing displayed and sends nothing, the first
// appearance is sent and its repeat dropped, and the same holds for the next two hides. The last
// appearance is sent again because the bar was hidden in between.
TEST_F(ControlBarTest, AppearanceAndDisappearanceAlternate) {
    ControlBarTelemetry telemetry("show-1", std::nullopt, client_);
    telemetry.trackHidden();
    telemetry.trackInitialized();
    telemetry.trackInitialized();
    telemetry.trackHidden();
    telemetry.trackHidden();
    telemetry.trackInitialized();
    const std::vector<common::Json> events = sentEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["event"], "initialization");
    EXPECT_EQ(events[0]["component"], "presenter-control-bar");
    EXPECT_EQ(events[0]["status"], "success");
    EXPECT_EQ(events[0]["entity"], "slideshow");
    EXPECT_EQ(events[0]["entityId"], "show-1");
    EXPECT_EQ(events[0]["payloadVersion"], 1);
    EXPECT_EQ(events[1]["event"], "element-hidden");
    EXPECT_EQ(events[1]["itemName"], "presenter-control-bar");
    EXPECT_EQ(events[1]["featurePart"], "presenter-view");
    EXPECT_EQ(events[2]["event"], "initialization");
    // No event uuid and no state: no custom data at all.
    for (const common::Json& event : events) {
        EXPECT_FALSE(event.contains("event_uuid"));
        EXPECT_FALSE(event.contains("additional_info"));
    }
}

TEST_F(ControlBarTest, FailuresAreSentEachTimeAndDoNotCountAsAnAppearance) {
    ControlBarTelemetry telemetry("show-1", "event-1", client_);
    telemetry.trackInitializationFailure("presenter-view-unavailable");
    telemetry.trackInitializationFailure("presenter-view-unavailable");
    // This success is still sent after two failures. Had a failure marked the bar as displayed,
    // the call would count as a repeat and only two events would be left.
    telemetry.trackInitialized();
    const std::vector<common::Json> events = sentEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["status"], "failure");
    // The reason travels in the event's own "additionalInfo" field. "additional_info" is a
    // different key, used for the state text of clicks, and must stay absent here.
    EXPECT_EQ(events[0]["additionalInfo"], "presenter-view-unavailable");
    EXPECT_FALSE(events[0].contains("additional_info"));
    EXPECT_EQ(events[0]["event_uuid"], "event-1");
    EXPECT_EQ(events[1]["status"], "failure");
    EXPECT_EQ(events[2]["status"], "success");
}

TEST_F(ControlBarTest, ClicksCarryTheirStateText) {
    ControlBarTelemetry telemetry("show-1", "event-1", client_);
    telemetry.trackToggleQa(false);
    telemetry.trackToggleJoining(true);
    telemetry.trackHighlightQuestion(true);
    telemetry.trackHighlightQuestion(false);
    telemetry.trackShowResults(false);
    telemetry.trackLockVoting(true);
    telemetry.trackLockVoting(false);
    // One row per call above, in the same order. Where a button is tested both ways, the two rows
    // pin down which text belongs to true and which to false.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"btn-toggle-qa", "hidden"},
        {"btn-joining-instructions", "visible"},
        {"btn-highlight-question", "highlighted"},
        {"btn-highlight-question", "unhighlighted"},
        {"btn-show-results", "hidden"},
        {"btn-lock-voting", "locked"},
        {"btn-lock-voting", "unlocked"}};
    const std::vector<common::Json> events = sentEvents();
    // Fatal on purpose: the loop below indexes events by the size of the expected list and would
    // run past the end if one were missing.
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "element-click");
        EXPECT_EQ(events[i]["itemName"], expected[i].first);
        EXPECT_EQ(events[i]["additional_info"], expected[i].second);
        EXPECT_EQ(events[i]["featurePart"], "presenter-view");
    }
}

TEST_F(ControlBarTest, WithoutAClientNothingIsSentButTheAppearanceIsStillKept) {
    // With a null client, isDisplayed() is what shows that the state still changes. The click in
    // between must get through without a client as well.
    ControlBarTelemetry telemetry("show-1", "event-1", nullptr);
    telemetry.trackInitialized();
    EXPECT_TRUE(telemetry.isDisplayed());
    telemetry.trackToggleQa(true);
    telemetry.trackHidden();
    EXPECT_FALSE(telemetry.isDisplayed());
    EXPECT_TRUE(sentEvents().empty());
}

}  // namespace
}  // namespace tavit::addin::controlbar::testing
