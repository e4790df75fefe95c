/*
 * Tests how the coordinator turns typed messages into window.postMessage scripts run in the web
 * view. A test posts one or more messages, lets the loop finish, then either strips the script
 * wrapper to compare the JSON inside or reads the captured log. Together the cases fix key order,
 * optional fields, trace context, escaping, log wording and what happens when evaluation or
 * serialisation fails. Scripts are evaluated on the loop, so nothing may be asserted about them
 * until it has run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "WebViewCoordinatorFixture.h"
#include "tavit/addin/webview/WebMessage.h"

namespace tavit::addin::webview::testing {
namespace {

constexpr std::string_view kPrefix = "window.postMessage(";
// The trailing 0 gives the script a number as its completion value, where postMessage alone would
// leave undefined.
constexpr std::string_view kSuffix = ", '*'); 0";

class WebMessageTest : public WebViewCoordinatorTest {
  protected:
    // The object of the one script posted since the last call, written compactly with its key order.
    common::Json lastPosted() {
        // Needs exactly one post since the previous call: two posts, or none, fail the size check.
        // Tests that post several messages in a row read view_->scripts themselves.
        loop_.run_until_idle();
        EXPECT_EQ(view_->scripts.size(), posted_ + 1);
        posted_ = view_->scripts.size();
        const std::string& script = view_->scripts.back();
        EXPECT_TRUE(script.starts_with(kPrefix) && script.ends_with(kSuffix)) << script;
        // Cuts the wrapper off by length. For {"type":"AuthorizationDeleted"} the script has 59
        // characters, the prefix 19 and the suffix 9, which leaves the 31 characters of the
        // object.
        return common::Json::parse(
            script.substr(kPrefix.size(), script.size() - kPrefix.size() - kSuffix.size()));
    }
    // Number of scripts already accounted for; only lastPosted moves it forward.
    std::size_t posted_ = 0;
};

TEST_F(WebMessageTest, EveryKindIsWrittenWithItsKeysInOrder) {
    // Each message kind is a type of its own, so a row stores a lambda that posts it instead of
    // the message itself.
    struct Case {
        std::function<void(WebViewCoordinator&)> post;
        std::string json;
    };
    // Optional fields follow two rules. A CurrentSlideIdChanged message without a slide writes
    // slideId as null, while a missing timeline index drops its key. The control messages share
    // one type and differ by subtype, and their flag is called visible, locked or highlighted
    // depending on the kind.
    const std::vector<Case> cases{
        {[](auto& c) { c.postMessage(AuthorizationSucceededMessage{}); },
         R"({"type":"AuthorizationSucceeded"})"},
        {[](auto& c) {
             c.postMessage(AuthorizationFailedMessage{{}, "Authorization failed"});
         },
         R"({"type":"AuthorizationFailed","error":"Authorization failed"})"},
        {[](auto& c) { c.postMessage(AuthorizationDeletedMessage{}); }, R"({"type":"AuthorizationDeleted"})"},
        {[](auto& c) {
             c.postMessage(CurrentSlideIdChangedMessage{{}, "256@1700000000"});
         },
         R"({"type":"CurrentSlideIdChanged","slideId":"256@1700000000"})"},
        {[](auto& c) { c.postMessage(CurrentSlideIdChangedMessage{}); },
         R"({"type":"CurrentSlideIdChanged","slideId":null})"},
        {[](auto& c) {
             c.postMessage(NavigatedOnTimelineMessage{{}, "257", 3});
         },
         R"({"type":"navigatedOnTimeline","currentSlideId":"257","currentTimelineIndex":3})"},
        {[](auto& c) {
             // No index here, so currentTimelineIndex must be absent; a null in its place would
             // fail the comparison.
             c.postMessage(NavigatedOnTimelineMessage{{}, "257", std::nullopt});
         },
         R"({"type":"navigatedOnTimeline","currentSlideId":"257"})"},
        {[](auto& c) {
             c.postMessage(SetQaVisibleControlMessage{{}, true});
         },
         R"({"type":"presenterViewControlBar","subtype":"setQaVisible","visible":true})"},
        {[](auto& c) {
             c.postMessage(SetJoiningScreenVisibleControlMessage{{}, false});
         },
         R"({"type":"presenterViewControlBar","subtype":"setJoiningScreenVisible","visible":false})"},
        {[](auto& c) {
             c.postMessage(SetPollResultsVisibleControlMessage{{}, true});
         },
         R"({"type":"presenterViewControlBar","subtype":"setPollResultsVisible","visible":true})"},
        {[](auto& c) {
             c.postMessage(SetPollLockedControlMessage{{}, true});
         },
         R"({"type":"presenterViewControlBar","subtype":"setPollLocked","locked":true})"},
        {[](auto& c) {
             c.postMessage(SetQuestionHighlightedControlMessage{{}, false});
         },
         R"({"type":"presenterViewControlBar","subtype":"setQuestionHighlighted","highlighted":false})"},
        {[](auto& c) { c.postMessage(MarkQuestionAnsweredControlMessage{}); },
         R"({"type":"presenterViewControlBar","subtype":"markQuestionAnswered"})"},
        {[](auto& c) { c.postMessage(RestoreQuestionControlMessage{}); },
         R"({"type":"presenterViewControlBar","subtype":"restoreQuestion"})"},
    };
    for (const Case& c : cases) {
        c.post(*coordinator_);
        // Comparing the dumped text makes key order count, which comparing parsed objects might
        // not.
        EXPECT_EQ(lastPosted().dump(), c.json);
    }
}

TEST_F(WebMessageTest, AnActiveSpanBecomesTheTraceContextFirstOnlyInCommands) {
    platform::crash::TransactionContext context;
    context.name = "Host Api Call";
    context.operation = "markLoaded";
    // The posts below are never handed this transaction. They find it as the active span, so it
    // has to be started before them and finished after the last one.
    auto transaction = crash_.start_transaction(context, true);
    const std::string traceId = transaction.trace_id();
    const std::string spanId = transaction.span_id();
    ASSERT_EQ(traceId.size(), 32U);
    // The span id goes out as parentId, which makes the page's work a child of this span.
    const std::string trace =
        R"("traceContext":{"traceId":")" + traceId + R"(","parentId":")" + spanId + R"("})";

    coordinator_->postMessage(AuthorizationSucceededMessage{});
    EXPECT_EQ(lastPosted().dump(), R"({"type":"AuthorizationSucceeded",)" + trace + "}");
    // Index 0 must still be written: it is a real position, unlike the nullopt that removes the
    // key.
    coordinator_->postMessage(NavigatedOnTimelineMessage{{}, "257", 0});
    EXPECT_EQ(lastPosted().dump(), R"({"type":"navigatedOnTimeline",)" + trace +
                                       R"(,"currentSlideId":"257","currentTimelineIndex":0})");
    // Control messages put traceContext before type, while the other kinds checked above put it
    // straight after type.
    coordinator_->postMessage(SetPollLockedControlMessage{{}, false});
    EXPECT_EQ(lastPosted().dump(),
              "{" + trace + R"(,"type":"presenterViewControlBar","subtype":"setPollLocked","locked":false})");
    transaction.finish();
}

TEST_F(WebMessageTest, QuotesLineBreaksAndNonAsciiTextSurviveTheScript) {
    // Mixes characters that could end or break a script string: both quote kinds, a backslash, a
    // closing script tag, a newline and U+2028, which older JavaScript treats as a line end inside
    // literals. The accented, Japanese and emoji characters cover UTF-8 sequences of two, three
    // and four bytes.
    const std::string text = "He said \"stop\"\\ then </script>\n\u2028 Zürich 日本 🎉 '";
    coordinator_->postMessage(AuthorizationFailedMessage{{}, text});
    EXPECT_EQ(lastPosted().at("error"), text);
    coordinator_->postMessage(CurrentSlideIdChangedMessage{{}, text});
    EXPECT_EQ(lastPosted().at("slideId"), text);
}

TEST_F(WebMessageTest, LogsNameTheHostOrNil) {
    // Posted before any URL is loaded, so the log has no host to name. After loadUrl only the host
    // appears, without path or query.
    coordinator_->postMessage(AuthorizationDeletedMessage{});
    coordinator_->loadUrl("https://app.example.com/sidebar?capabilities=a");
    coordinator_->postMessage(SetQaVisibleControlMessage{{}, true});
    loop_.run_until_idle();
    EXPECT_EQ(view_->scripts.size(), 2U);
    // ElementsAre demands exactly these two lines, so loadUrl itself must add nothing at debug
    // level. A control message is logged by its shared type, not its subtype.
    EXPECT_THAT(coordinatorLines(Level::debug),
                ::testing::ElementsAre("Posting 'AuthorizationDeleted' message to NIL.",
                                       "Posting 'presenterViewControlBar' message to app.example.com."));
    const auto traces = coordinatorLines(Level::trace);
    ASSERT_EQ(traces.size(), 2U);
    EXPECT_TRUE(traces[0].starts_with("postMessage:\n{")) << traces[0];
}

TEST_F(WebMessageTest, AFailedPostingIsLoggedOnceAndLaterOnesGoThrough) {
    // Only the first evaluation fails. The fake still records that script, which is why two are
    // counted below.
    view_->failing_evaluations = 1;
    coordinator_->postMessage(AuthorizationSucceededMessage{});
    coordinator_->postMessage(AuthorizationDeletedMessage{});
    loop_.run_until_idle();
    EXPECT_EQ(view_->scripts.size(), 2U);
    // Holds records of every level despite its name. The copy is kept in a variable because
    // coordinatorLog returns a new vector each time, and begin and end must come from the same
    // one.
    const auto errors = coordinatorLog();
    std::vector<CaptureLogHandler::Record> errorRecords;
    std::copy_if(errors.begin(), errors.end(), std::back_inserter(errorRecords),
                 [](const auto& record) { return record.level == Level::error; });
    ASSERT_EQ(errorRecords.size(), 1U);
    EXPECT_EQ(
        errorRecords[0].message,
        "Unable to post 'AuthorizationSucceeded' message to WebView. ERROR=A JavaScript exception occurred");
    EXPECT_EQ(errorRecords[0].metadata.at("Error").description(), "A JavaScript exception occurred");
}

TEST_F(WebMessageTest, TextJsonCannotCarryIsNotPosted) {
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte (those run from
    // 80 to BF). Serialisation fails, so no script reaches the view and the failure shows up only
    // in the log.
    coordinator_->postMessage(AuthorizationFailedMessage{{}, "\xC3\x28"});
    loop_.run_until_idle();
    EXPECT_TRUE(view_->scripts.empty());
    const auto errors = coordinatorLines(Level::error);
    ASSERT_EQ(errors.size(), 1U);
    // Only the start of the line is fixed, as the rest is the wording of the underlying error.
    EXPECT_TRUE(errors[0].starts_with("Unable to post 'AuthorizationFailed' message to WebView. ERROR="))
        << errors[0];
}

}  // namespace
}  // namespace tavit::addin::webview::testing
