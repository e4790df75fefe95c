/*
 * Runs calls through the sidebar and wall host APIs with the mocked delegates behind them and
 * compares the replies with fixed values. A call is posted to a fake web view, the manual loop
 * runs until idle, and the reply is read back by its index. The sidebar uses the fixture's web
 * view and call helper, while the wall has a second web view and a helper of its own. Both APIs
 * share one loop and scope through environment(). The last test shows that arguments are still
 * decoded when a mock stands behind the API.
 */
#include <gtest/gtest.h>

#include "HostApiFixture.h"
#include "tavit/addin/webview/SidebarHostApi.h"
#include "tavit/addin/webview/SidebarHostApiDelegateMocked.h"
#include "tavit/addin/webview/WallHostApi.h"
#include "tavit/addin/webview/WallHostApiDelegateMocked.h"
#include "tavit/config/Deployment.h"

namespace tavit::addin::webview::testing {
namespace {

using platform::webview::ScriptObject;
using platform::webview::ScriptReply;

// Compared as one string, so key order and the lack of spaces count. The host comes from
// config::kPublicWebHost, so the expected text follows that constant.
const std::string kCannedDevice =
    R"({"userCode":"123456789","expiresIn":10,"verificationUriComplete":"https://)" +
    std::string(config::kPublicWebHost) + R"("})";

// Members are built in declaration order, so a mock and its web view must stay above the API that
// is made from them.
class HostApiDelegateMockedTest : public HostApiTest {
  protected:
    // The test keeps this pointer for its whole run, because a host API whose delegate is gone
    // answers with an error instead of a result.
    std::shared_ptr<SidebarHostApiDelegateMocked> sidebarMock_ =
        std::make_shared<SidebarHostApiDelegateMocked>();
    std::shared_ptr<SidebarHostApi> sidebar_ = SidebarHostApi::make(web_, sidebarMock_, environment());
    // Both APIs serve names such as getPresentation, so a second controller keeps posts to the
    // wall apart from posts to the sidebar.
    FakeUserContentController wallWeb_;
    std::shared_ptr<WallHostApiDelegateMocked> wallMock_ = std::make_shared<WallHostApiDelegateMocked>();
    std::shared_ptr<WallHostApi> wall_ =
        WallHostApi::make(wallWeb_, wallMock_, WallRole::main, environment());

    // Does for wallWeb_ what the fixture's call does for web_. A call left unanswered is recorded
    // as a failure and gives an empty reply, so the test goes on without reading an empty
    // optional.
    ScriptReply callWall(const std::string& name, std::string body) {
        const std::size_t index = wallWeb_.post(name, serviceFrame(), std::move(body));
        loop_.run_until_idle();
        EXPECT_TRUE(wallWeb_.reply(index).has_value()) << name << " was not answered";
        return wallWeb_.reply(index).value_or(ScriptReply{});
    }
};

TEST_F(HostApiDelegateMockedTest, TheSidebarMockGivesEmptyAnswersWhateverTheArguments) {
    // A reply whose value is present and holds null, which is not equal to ScriptReply{}, where
    // the value is absent.
    const ScriptReply null = valueReply(nullptr);
    const ScriptReply emptyList = valueReply(std::string("[]"));
    const std::string insertion =
        R"({"type":"TavitPoll","content":{"placeholderVersion":2,"interactionType":"Quiz"}})";
    // Entry i here belongs to entry i of `replies`, so add or move rows in both.
    // startDeviceAuthorization is listed with both values of isSignup to show that the flag does
    // not change the answer.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"insertSlides", R"({"insertions":[)" + insertion + "," + insertion + "]}"},
        {"removeSlides", R"({"ids":["256","257"]})"},
        {"getSlidesContent", R"({"slides":[{"id":"256"},{"id":"257"}],"withoutControlCharacters":false})"},
        {"getPresentationTags", R"(["TAVIT_EVENT_UUID","TAVIT_TYPE"])"},
        {"startDeviceAuthorization", R"({"isSignup":true})"},
        {"startDeviceAuthorization", R"({"isSignup":false})"},
        {"getPresentation", R"({"withoutSlides":false})"},
        {"getRefreshToken", R"({"clientId":"sidebar"})"},
        {"getAddinUpdateState", ""},
        {"getCurrentSlideId", ""},
        {"copyToClipboard", R"({"text":"never copied"})"},
        {"saveFile",
         R"({"filename":"r.csv","encoding":"base64","extension":"csv","content":"YQ==","mimeType":"text/csv"})"},
        {"updateSlides", R"({"updates":[{"id":"256","keepPollActive":true}]})"},
    };
    // Two insertions still give an empty list, and two ids to remove still give a count of 0.
    const std::vector<ScriptReply> replies = {
        emptyList,
        valueReply(std::int64_t{0}),
        emptyList,
        valueReply(ScriptObject{}),
        valueReply(kCannedDevice),
        valueReply(kCannedDevice),
        null,
        null,
        null,
        null,
        null,
        null,
        null,
    };
    // Stops the test before the loop could index past the shorter list.
    ASSERT_EQ(calls.size(), replies.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].first + " " + calls[i].second);
        EXPECT_EQ(call(calls[i].first, calls[i].second), replies[i]);
    }
}

TEST_F(HostApiDelegateMockedTest, TheWallMockSharesTheSidebarsAnswers) {
    const ScriptReply null = valueReply(nullptr);
    // A tag that was asked for does not appear in the reply with a null value; the object is
    // simply empty.
    EXPECT_EQ(callWall("getPresentationTags", R"(["TAVIT_TYPE"])"), valueReply(ScriptObject{}));
    EXPECT_EQ(callWall("startDeviceAuthorization", R"({"isSignup":false})"), valueReply(kCannedDevice));
    EXPECT_EQ(callWall("getPresentation", ""), null);
    EXPECT_EQ(callWall("getPresentationPosition", ""), null);
    EXPECT_EQ(callWall("getRefreshToken", R"({"clientId":"wall"})"), null);
    EXPECT_EQ(callWall("getAddinUpdateState", ""), null);
    EXPECT_EQ(callWall("questionAdded", R"({"questionId":42})"), null);
    EXPECT_EQ(callWall("navigateTimelineNext", ""), null);
}

// These bodies are valid JSON of the wrong shape: an insertion without content, a list where an
// object is needed, and a missing clientId. The reply must carry an error and no value, but the
// wording of the error is left open.
TEST_F(HostApiDelegateMockedTest, ArgumentsThatDoNotDecodeFailBeforeTheMockIsReached) {
    for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
             {"insertSlides", R"({"insertions":[{"type":"TavitPoll"}]})"},
             {"removeSlides", "[]"},
             {"getRefreshToken", "{}"}}) {
        SCOPED_TRACE(name);
        const ScriptReply reply = call(name, body);
        EXPECT_FALSE(reply.value.has_value());
        EXPECT_TRUE(reply.error.has_value());
    }
    // The same rule holds on the wall: 42 as a number is accepted in the test above, text in its
    // place is refused.
    const ScriptReply wallReply = callWall("questionAdded", R"({"questionId":"x"})");
    EXPECT_FALSE(wallReply.value.has_value());
    EXPECT_TRUE(wallReply.error.has_value());
}

}  // namespace
}  // namespace tavit::addin::webview::testing
