/*
 * Tests the host API that a wall page calls through script messages, with a main wall and a
 * presenter wall sharing one delegate. A test posts a named message with a JSON body to a fake
 * content controller, runs the loop until idle, then compares the reply and the call strings the
 * fake delegate recorded. The cases fix the reply shape of each name, the early null answers on
 * the presenter wall, and the errors for a missing delegate or an unknown name. Both walls append
 * to the same call list, so its contents depend on everything posted before.
 */
#include "tavit/addin/webview/WallHostApi.h"

#include <gtest/gtest.h>

#include "HostApiFixture.h"
#include "tavit/addin/webview/WallHostApiDelegate.h"

namespace tavit::addin::webview::testing {
namespace {

using platform::webview::ScriptObject;
using platform::webview::ScriptReply;

// Records each call as the method name, followed by one decoded argument where the method has one
// worth checking. A single string comparison then covers both dispatch and argument decoding: id
// 42 sent to questionAdded is recorded as "questionAdded 42".
class FakeWallDelegate final : public WallHostApiDelegate {
  public:
    std::vector<std::string> calls;
    // Stays empty until a test sets it, so getPresentationPosition answers null at first.
    std::optional<PresentationPosition> position;
    std::optional<std::string> lastTraceId;

    Task<std::optional<models::AddinUpdateState>> getAddinUpdateState() override {
        calls.push_back("getAddinUpdateState");
        co_return std::nullopt;
    }
    Task<std::optional<models::HostPresentation>> getPresentation() override {
        calls.push_back("getPresentation");
        // The nullopt field is absent from the JSON the test expects, while the empty slide list
        // still appears there as [].
        co_return models::HostPresentation{"p1", "e1", std::nullopt, "Deck.pptx", "UTC", {}, "#FFFFFF", true};
    }
    Task<std::optional<PresentationPosition>> getPresentationPosition() override {
        calls.push_back("getPresentationPosition");
        co_return position;
    }
    Task<Tags> getPresentationTags(std::vector<std::string> names) override {
        calls.push_back("getPresentationTags " + names.at(0));
        // Answers the first requested name only, with no value. An empty list makes at(0) throw,
        // so a test must ask for at least one tag.
        co_return Tags{{names.at(0), std::nullopt}};
    }
    Task<std::optional<std::string>> getRefreshToken(HostApiArgs::GetRefreshToken args) override {
        calls.push_back("getRefreshToken " + args.clientId);
        lastTraceId = args.traceId;
        co_return std::nullopt;
    }
    void markPollTimerExpired() override { calls.push_back("markPollTimerExpired"); }
    void navigateTimelineNext() override { calls.push_back("navigateTimelineNext"); }
    Task<void> questionAdded(HostApiArgs::QuestionAdded args) override {
        calls.push_back("questionAdded " + std::to_string(args.questionId));
        co_return;
    }
    Task<void> questionRemoved(HostApiArgs::QuestionRemoved args) override {
        calls.push_back("questionRemoved " + std::to_string(args.questionId));
        co_return;
    }
    Task<void> requestAddinUpdate() override {
        calls.push_back("requestAddinUpdate");
        co_return;
    }
    Task<StartDeviceAuthorizationResponse> startDeviceAuthorization(
        HostApiArgs::StartDeviceAuthorization args) override {
        calls.push_back(std::string("startDeviceAuthorization ") + (args.isSignup ? "signup" : "signin"));
        co_return StartDeviceAuthorizationResponse{"WXYZ", 600, "https://login.example/d?c=WXYZ"};
    }
    Task<void> syncControlBarState(HostApiArgs::ControlBarState args) override {
        calls.push_back(std::string("syncControlBarState ") + (args.isPollLocked ? "locked" : "open"));
        co_return;
    }
};

// Two walls of one slide show: separate web views and host APIs over one delegate.
class WallHostApiTest : public HostApiTest {
  protected:
    // Posts from the service frame and drains the loop before reading, because the reply is
    // produced by a coroutine that runs there. The index ties the reply to this post even when the
    // same controller has served earlier ones. If nothing answered, the caller gets a default
    // ScriptReply to compare instead of an empty optional.
    ScriptReply callOn(FakeUserContentController& web, const std::string& name, std::string body) {
        const std::size_t index = web.post(name, serviceFrame(), std::move(body));
        loop_.run_until_idle();
        return web.reply(index).value_or(ScriptReply{});
    }

    // Members are initialised in declaration order, so the delegate and presenterWeb_ must stay
    // above the host APIs that are built from them. The main wall uses the controller inherited
    // from the base fixture.
    std::shared_ptr<FakeWallDelegate> delegate_ = std::make_shared<FakeWallDelegate>();
    std::shared_ptr<WallHostApi> main_ = WallHostApi::make(web_, delegate_, WallRole::main, environment());
    FakeUserContentController presenterWeb_;
    std::shared_ptr<WallHostApi> presenter_ =
        WallHostApi::make(presenterWeb_, delegate_, WallRole::presenter, environment());
};

TEST_F(WallHostApiTest, RegistersThe14NamesOnEachWall) {
    // The vectors are compared element by element, so the order of registration is checked as well
    // as the set of names.
    const std::vector<std::string> expected{
        "syncControlBarState",  "questionAdded",           "questionRemoved",     "startDeviceAuthorization",
        "getPresentationTags",  "refreshTavitAccessLevel", "getAddinUpdateState", "requestAddinUpdate",
        "getPresentation",      "getPresentationPosition", "getRefreshToken",     "markLoaded",
        "markPollTimerExpired", "navigateTimelineNext"};
    EXPECT_EQ(web_.names(), expected);
    EXPECT_EQ(presenterWeb_.names(), expected);
    // Both walls attach while the fixture is constructed, so the newest HostApi record already
    // exists when the test body starts.
    EXPECT_EQ(logOf("HostApi").back().message, "WallHostApi has been attached in standard mode.");
    EXPECT_EQ(describe(presenter_->role()), "presenter");
}

TEST_F(WallHostApiTest, EachNameRepliesWithItsKindOnTheMainWall) {
    const ScriptReply null = valueReply(nullptr);
    // An empty delegateCall means that the name must be answered without reaching the delegate, as
    // with markLoaded and refreshTavitAccessLevel.
    struct Case {
        std::string name;
        std::string body;
        ScriptReply reply;
        std::string delegateCall;
    };
    // Three reply shapes occur here. Methods without a result, and those whose delegate returns
    // nothing, give null; startDeviceAuthorization and getPresentation give a string holding JSON;
    // getPresentationTags gives a script object, in which a tag without a value keeps its key.
    const Case cases[] = {
        {"syncControlBarState",
         R"({"isQuestionHighlighted":false,"isPollLocked":true,"isPollResultsVisible":true,"currentSlideId":"256"})",
         null, "syncControlBarState locked"},
        {"questionAdded", R"({"questionId":42})", null, "questionAdded 42"},
        {"questionRemoved", R"({"questionId":42})", null, "questionRemoved 42"},
        {"startDeviceAuthorization", R"({"isSignup":false})",
         valueReply(std::string(
             R"({"userCode":"WXYZ","expiresIn":600,"verificationUriComplete":"https://login.example/d?c=WXYZ"})")),
         "startDeviceAuthorization signin"},
        {"getPresentationTags", R"(["TAVIT_TYPE"])", valueReply(ScriptObject{{"TAVIT_TYPE", std::nullopt}}),
         "getPresentationTags TAVIT_TYPE"},
        {"refreshTavitAccessLevel", "", null, ""},
        {"getAddinUpdateState", "", null, "getAddinUpdateState"},
        {"requestAddinUpdate", "", null, "requestAddinUpdate"},
        // The wall's getPresentation takes no arguments: any body serves it.
        {"getPresentation", "[not json",
         valueReply(
             std::string(R"({"id":"p1","eventUuid":"e1","name":"Deck.pptx","timezone":"UTC","slides":[],)"
                         R"("backgroundColor":"#FFFFFF","supportedFileFormat":true})")),
         "getPresentation"},
        {"getPresentationPosition", "", null, "getPresentationPosition"},
        {"getRefreshToken", R"({"clientId":"wall"})", null, "getRefreshToken wall"},
        {"markLoaded", "", null, ""},
        {"markPollTimerExpired", "", null, "markPollTimerExpired"},
        {"navigateTimelineNext", "", null, "navigateTimelineNext"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, calls from earlier rows would remain and the one-element comparison below
        // would fail from the second row on.
        delegate_->calls.clear();
        EXPECT_EQ(callOn(web_, c.name, c.body), c.reply);
        EXPECT_EQ(delegate_->calls, c.delegateCall.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.delegateCall});
    }
    // The getRefreshToken body held only a clientId, so the trace id that reached the delegate was
    // supplied on the host side. Only its length is checked, as the value isn't known in advance.
    EXPECT_EQ(delegate_->lastTraceId.value_or("").size(), 26U);

    // With a position set, the same call turns from null into a JSON string. The second field is
    // nullopt and its key is left out, not written as null.
    delegate_->position = PresentationPosition{"256@1700000000", std::nullopt};
    EXPECT_EQ(callOn(web_, "getPresentationPosition", ""),
              valueReply(std::string(R"({"slideId":"256@1700000000"})")));
}

TEST_F(WallHostApiTest, ThePresenterWallAnswersTheControlBarMethodsNullWithoutLookingAtThem) {
    // The id is a string here, whereas the working case sends the number 42. The main wall
    // therefore rejects the body, and a null from the presenter wall shows that it answered before
    // decoding.
    for (const char* name : {"syncControlBarState", "questionAdded", "questionRemoved"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(callOn(presenterWeb_, name, R"({"questionId":"42"})"), valueReply(nullptr));
        const ScriptReply onMain = callOn(web_, name, R"({"questionId":"42"})");
        EXPECT_FALSE(onMain.value.has_value());
        EXPECT_TRUE(onMain.error.has_value());
    }
    // Covers both walls: the presenter skipped the delegate, and the main wall failed before
    // calling it.
    EXPECT_TRUE(delegate_->calls.empty());
    // Everything else is served on both walls.
    EXPECT_EQ(callOn(presenterWeb_, "navigateTimelineNext", ""), valueReply(nullptr));
    EXPECT_EQ(delegate_->calls, std::vector<std::string>{"navigateTimelineNext"});
}

TEST_F(WallHostApiTest, WithoutADelegateEvenThePresenterGateAnswersDelegateNotSet) {
    // The host APIs must not keep the delegate alive, so dropping the fixture's pointer is enough
    // to leave them without one.
    delegate_.reset();
    // With a delegate present, the presenter wall would answer this name with null. The error
    // shows that the delegate check comes before the role check, and the incomplete body plays no
    // part.
    EXPECT_EQ(callOn(presenterWeb_, "questionAdded", "{}"), errorReply("Host API delegate not set."));
    EXPECT_EQ(callOn(web_, "markPollTimerExpired", ""), errorReply("Host API delegate not set."));
}

// Calls execute directly, since a name with no registered handler has no message route to it. The
// host API and the name are taken by value, so they live in the coroutine frame across suspension.
// The out pointer is not owned: its target must outlive the task, which the test ensures by
// draining the loop before its local reply goes away.
platform::async::Task<void> executeInto(std::shared_ptr<WallHostApi> hostApi, std::string name,
                                        ScriptReply* out) {
    *out = co_await hostApi->execute(std::move(name), HostApiArguments::read("{}"));
}

TEST_F(WallHostApiTest, ANameThatWasNeverRegisteredAnswersUnknownMethod) {
    ScriptReply reply;
    scope_.spawn(loop_, executeInto(main_, "openPresentMode", &reply));
    loop_.run_until_idle();
    EXPECT_EQ(reply, errorReply("Unknown method openPresentMode."));
    // The log line names the caller as Wall, while the reply to the page carries only the method
    // name.
    EXPECT_EQ(logOf("WallHostApi").back().message,
              "Unknown host API method 'openPresentMode' called from Wall.");
}

}  // namespace
}  // namespace tavit::addin::webview::testing
