/*
 * Tests the sidebar host API from a message posted by the page to the reply it gets. A body is
 * read on an executor, its arguments are decoded, the delegate is asked, and the result or error
 * becomes the reply. FakeSidebarDelegate notes what it received, so a test can check the reply and
 * the delegate call together. The fixture reads bodies on the main loop, so one run of the loop
 * answers a call; ReversingPool splits these steps to test ordering. Log records are kept for the
 * whole process, so tests look at the last record or compare counts before and after.
 */
#include "tavit/addin/webview/SidebarHostApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "HostApiFixture.h"
#include "tavit/addin/webview/SidebarHostApiDelegate.h"
#include "tavit/common/records/DecodingError.h"
#include "tavit/text/Codec.h"

namespace tavit::addin::webview::testing {
namespace {

namespace async = platform::async;
using platform::webview::ScriptObject;
using platform::webview::ScriptReply;
using platform::webview::ScriptValue;

// Canned answers; every call is written to `calls` with what the delegate received.
class FakeSidebarDelegate final : public SidebarHostApiDelegate {
  public:
    // An empty list after a call is the proof that the request was answered without the delegate.
    std::vector<std::string> calls;
    // The optional answers start out absent, which is what the test of null replies relies on.
    // Tests that want a value set it before they call.
    std::optional<models::AddinUpdateState> updateState;
    std::optional<std::string> currentSlideId;
    std::optional<std::int64_t> slideIndex;
    std::optional<models::HostPresentation> presentation;
    // Unlike the other optional answers this one starts with a value, so a test of the absent case
    // must reset it.
    std::optional<std::string> refreshToken = "refresh-token";
    // Keeps the full arguments because `calls` notes just the client id, and the trace id has to
    // be checked as well.
    std::optional<HostApiArgs::GetRefreshToken> lastRefreshTokenArgs;

    // Notes the first tag in key order and needs at least one, since it reads through begin()
    // without a check.
    Task<void> addPresentationTags(std::map<std::string, std::string> tags) override {
        calls.push_back("addPresentationTags " + tags.begin()->first + "=" + tags.begin()->second);
        co_return;
    }
    // A plain function and not a coroutine, like deleteRefreshToken and tavitUserUpdated. The page
    // still gets a null reply once it has returned.
    void copyToClipboard(HostApiArgs::CopyToClipboard args) override {
        calls.push_back("copyToClipboard " + args.text);
    }
    Task<void> deletePresentationTags(std::vector<std::string> names) override {
        // at(0) throws on an empty list, so tests must pass at least one name.
        calls.push_back("deletePresentationTags " + names.at(0));
        co_return;
    }
    void deleteRefreshToken() override { calls.push_back("deleteRefreshToken"); }
    Task<std::optional<models::AddinUpdateState>> getAddinUpdateState() override {
        calls.push_back("getAddinUpdateState");
        co_return updateState;
    }
    Task<std::optional<std::string>> getCurrentSlideId() override {
        calls.push_back("getCurrentSlideId");
        co_return currentSlideId;
    }
    Task<std::optional<std::string>> getPresentationAiModelData() override {
        calls.push_back("getPresentationAiModelData");
        // This is already JSON text, and the page is expected to receive it unchanged as a string.
        co_return std::string(R"({"slides":[]})");
    }
    Task<std::optional<std::int64_t>> getSlideIndexFromSlideId(std::string id) override {
        calls.push_back("getSlideIndexFromSlideId " + id);
        co_return slideIndex;
    }
    Task<std::optional<models::HostPresentation>> getPresentation(
        HostApiArgs::GetPresentation args) override {
        // A missing withoutSlides counts as false, so it is noted as "with".
        calls.push_back(std::string("getPresentation ") +
                        (args.withoutSlides.value_or(false) ? "without" : "with"));
        co_return presentation;
    }
    Task<Tags> getPresentationTags(std::vector<std::string> names) override {
        calls.push_back("getPresentationTags " + std::to_string(names.size()));
        // The answer is the same whatever names were asked for. MISSING has a key but no value,
        // which lets a test see that such a tag stays in the reply.
        co_return Tags{{"TAVIT_EVENT_UUID", "e1"}, {"MISSING", std::nullopt}};
    }
    Task<std::optional<std::string>> getRefreshToken(HostApiArgs::GetRefreshToken args) override {
        calls.push_back("getRefreshToken " + args.clientId);
        lastRefreshTokenArgs = args;
        co_return refreshToken;
    }
    Task<std::vector<models::SlideCurrentContent>> getSlidesContent(
        SidebarHostApi::GetSlidesContentArgs args) override {
        // A slide without an id is noted as "-". The suffixes appear just when set, so a plain
        // request gives a note without trailing words.
        calls.push_back("getSlidesContent " + args.slides.at(0).id.value_or("-") +
                        (args.withoutControlCharacters ? " clean" : "") +
                        (args.isPeriodicPolling ? " polling" : ""));
        // The last field is left absent, and the expected reply shows that it is then not written.
        co_return std::vector<models::SlideCurrentContent>{{"256", "Quiz", std::nullopt}};
    }
    Task<std::vector<std::string>> insertSlides(HostApiArgs::InsertSlides args) override {
        calls.push_back("insertSlides " + std::to_string(args.insertions.size()));
        // Returns two ids even for one insertion, so a test can tell that the reply carries the
        // delegate's list and not something worked out from the request.
        co_return std::vector<std::string>{"257", "258@1700000000"};
    }
    Task<void> openPresentMode(HostApiArgs::OpenPresentMode args) override {
        calls.push_back(std::string("openPresentMode ") + (args.fromCurrentSlide ? "current" : "first"));
        co_return;
    }
    Task<std::int64_t> removeSlides(HostApiArgs::RemoveSlides args) override {
        calls.push_back("removeSlides " + std::to_string(args.ids.size()));
        // Fixed at 1, so a request with two ids shows that the page receives the delegate's count
        // and not the length of its own list.
        co_return 1;
    }
    Task<void> requestAddinUpdate() override {
        calls.push_back("requestAddinUpdate");
        co_return;
    }
    Task<void> saveFile(HostApiArgs::SaveFile args) override {
        calls.push_back("saveFile " + args.filename + " " + args.mimeType);
        co_return;
    }
    void tavitUserUpdated(std::optional<models::UserDataModel> user) override {
        // An absent user gets a note of its own, so it cannot be mistaken for a user with an empty
        // name.
        calls.push_back("tavitUserUpdated " + (user ? user->displayName : std::string("nobody")));
    }
    Task<StartDeviceAuthorizationResponse> startDeviceAuthorization(
        HostApiArgs::StartDeviceAuthorization args) override {
        calls.push_back(std::string("startDeviceAuthorization ") + (args.isSignup ? "signup" : "signin"));
        co_return StartDeviceAuthorizationResponse{"ABCD-EFGH", 900,
                                                   "https://login.example/device?code=ABCD-EFGH"};
    }
    Task<void> updatePresentation(HostApiArgs::UpdatePresentation args) override {
        calls.push_back("updatePresentation " + args.update.eventUuid + "/" + args.update.eventSectionUuid);
        co_return;
    }
    Task<void> updateSlides(HostApiArgs::UpdateSlides args) override {
        calls.push_back("updateSlides " + args.updates.at(0).id);
        co_return;
    }
    Task<void> updateSlidesContent(HostApiArgs::UpdateSlidesContent args) override {
        calls.push_back("updateSlidesContent " + args.updates.at(0).id);
        co_return;
    }
};

// The handlers are registered when the host API is made, so a test can look at the names in web_
// without making a call first.
class SidebarHostApiTest : public HostApiTest {
  protected:
    // Must be declared before hostApi_, which is made from it. The test owns the delegate:
    // resetting this pointer leaves the host API without one.
    std::shared_ptr<FakeSidebarDelegate> delegate_ = std::make_shared<FakeSidebarDelegate>();
    std::shared_ptr<SidebarHostApi> hostApi_ = SidebarHostApi::make(web_, delegate_, environment());
};

// Names that have a handler but are answered with an error. The length of this list enters the
// count of served names below, so a name that becomes served has to move from here into the table
// of cases.
const std::vector<std::string> kUnserved{"deleteAccessToken",        "getAccessToken",
                                         "assignedEventChanged",     "closeAuthorizationWindow",
                                         "currentEventUpdated",      "downloadDiagnosticsData",
                                         "focusAuthorizationWindow", "installUpdate",
                                         "openAuthorizationWindow",  "showReferral",
                                         "showSendFeedback",         "showTutorial"};

// Checks the total, both ends and two places in between, so a name added, dropped or moved across
// one of these places is noticed.
TEST_F(SidebarHostApiTest, RegistersThe36NamesInDeclarationOrder) {
    const auto names = web_.names();
    ASSERT_EQ(names.size(), 36U);
    EXPECT_EQ(names.front(), "getAddinUpdateState");
    EXPECT_EQ(names[13], "getRefreshToken");
    EXPECT_EQ(names[23], "assignedEventChanged");
    EXPECT_EQ(names.back(), "tavitUserUpdated");
    // The attach message is written while the fixture makes hostApi_, and no call has been made
    // since, so it is still the last record.
    EXPECT_EQ(logOf("HostApi").back().message, "SidebarHostApi has been attached in standard mode.");
    // The lookup is case-sensitive: the registered name starts with a small letter.
    EXPECT_FALSE(sidebarHostApiMethodFromRawValue("GetPresentation"));
}

TEST_F(SidebarHostApiTest, EachServedNameRepliesWithItsKind) {
    // Without these values the lookups would reply null, and the cases below could not show how a
    // real result is written.
    delegate_->currentSlideId = "256@1700000000";
    delegate_->slideIndex = 3;
    delegate_->updateState = models::AddinUpdateState{false, std::nullopt, true, {}};
    // The absent fields must not show up in the reply, which lists just the name, the time zone,
    // the slides and the file format flag.
    delegate_->presentation = models::HostPresentation{
        std::nullopt, std::nullopt, std::nullopt, "Deck.pptx", "Europe/Ljubljana", {}, std::nullopt, true};
    bool loaded = false;
    // markLoaded is reported through this callback and not through the delegate. It captures
    // `loaded` by reference, so the variable has to live as long as calls are made.
    hostApi_->didLoad = [&] { loaded = true; };
    const ScriptReply null = valueReply(nullptr);
    struct Case {
        std::string name;
        std::string body;
        ScriptReply reply;
        std::string delegateCall;  // empty: the delegate is not asked
    };
    // The unknown key `extra` inside the content must not make the insertion fail.
    const std::string insertion =
        R"({"type":"TavitPoll","content":{"placeholderVersion":2,"interactionType":"Quiz","extra":1}})";
    const std::string contentUpdate =
        R"({"id":"256","updateFields":["title"],"expectedContent":{"interactionType":"OpenText","title":"T"}})";
    // An empty body stands for a method without arguments. refreshTavitAccessLevel is sent text
    // that is not JSON and must still reply null, which shows that its body is not decoded.
    const Case cases[] = {
        {"getAddinUpdateState", "",
         valueReply(
             std::string(R"({"isAdminRequired":false,"isUpdatesCheckerEnabled":true,"updatePolicies":{}})")),
         "getAddinUpdateState"},
        {"requestAddinUpdate", "", null, "requestAddinUpdate"},
        {"addPresentationTags", R"({"TAVIT_EVENT_UUID":"e1"})", null,
         "addPresentationTags TAVIT_EVENT_UUID=e1"},
        {"deletePresentationTags", R"(["TAVIT_EVENT_UUID"])", null,
         "deletePresentationTags TAVIT_EVENT_UUID"},
        {"getPresentationTags", R"(["TAVIT_EVENT_UUID","MISSING"])",
         valueReply(ScriptObject{{"MISSING", std::nullopt}, {"TAVIT_EVENT_UUID", "e1"}}),
         "getPresentationTags 2"},
        {"refreshTavitAccessLevel", "not even JSON", null, ""},
        {"copyToClipboard", R"({"text":"join at tav.it"})", null, "copyToClipboard join at tav.it"},
        {"deleteRefreshToken", "", null, "deleteRefreshToken"},
        {"getCurrentSlideId", "", valueReply(std::string("256@1700000000")), "getCurrentSlideId"},
        {"getPresentation", R"({"withoutSlides":true})",
         valueReply(std::string(R"({"name":"Deck.pptx","timezone":"Europe/Ljubljana","slides":[],)"
                                R"("supportedFileFormat":true})")),
         "getPresentation without"},
        {"getPresentationAiModelData", "", valueReply(std::string(R"({"slides":[]})")),
         "getPresentationAiModelData"},
        {"getRefreshToken", R"({"clientId":"sidebar","traceId":"t-1"})",
         valueReply(std::string("refresh-token")), "getRefreshToken sidebar"},
        {"getSlideIndexFromSlideId", R"({"id":"256"})", valueReply(std::int64_t{3}),
         "getSlideIndexFromSlideId 256"},
        {"getSlidesContent", R"({"slides":[{"id":"256"}],"withoutControlCharacters":true})",
         valueReply(std::string(R"([{"id":"256","interactionType":"Quiz"}])")), "getSlidesContent 256 clean"},
        {"insertSlides", R"({"insertions":[)" + insertion + "]}",
         valueReply(std::string(R"(["257","258@1700000000"])")), "insertSlides 1"},
        {"removeSlides", R"({"ids":["256","999"]})", valueReply(std::int64_t{1}), "removeSlides 2"},
        {"saveFile",
         R"({"filename":"results.csv","encoding":"base64","extension":"csv","content":"YQ==","mimeType":"text/csv"})",
         null, "saveFile results.csv text/csv"},
        {"startDeviceAuthorization", R"({"isSignup":true})",
         valueReply(
             std::string(R"({"userCode":"ABCD-EFGH","expiresIn":900,)"
                         R"("verificationUriComplete":"https://login.example/device?code=ABCD-EFGH"})")),
         "startDeviceAuthorization signup"},
        {"updatePresentation", R"({"update":{"eventUuid":"e1","eventSectionUuid":"s1"}})", null,
         "updatePresentation e1/s1"},
        {"updateSlides", R"({"updates":[{"id":"256","keepPollActive":true}]})", null, "updateSlides 256"},
        {"updateSlidesContent", R"({"updates":[)" + contentUpdate + "]}", null, "updateSlidesContent 256"},
        {"markLoaded", "", null, ""},
        {"openPresentMode", R"({"fromCurrentSlide":true})", null, "openPresentMode current"},
        {"tavitUserUpdated", R"({"user":{"display_name":"Ana","email":"ana@example.org","uuid":"u1"}})", null,
         "tavitUserUpdated Ana"},
    };
    std::size_t served = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first means the comparison below covers this call alone and also fails if the
        // delegate is asked twice.
        delegate_->calls.clear();
        EXPECT_EQ(call(c.name, c.body), c.reply);
        // An empty delegateCall has to become an empty list; a list holding one empty string would
        // never match.
        EXPECT_EQ(delegate_->calls, c.delegateCall.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.delegateCall});
        ++served;
    }
    // 36 registered names less the 12 unserved ones leaves 24 cases. A new name that is in neither
    // list breaks the count in the registration test, and one removed from this table breaks it
    // here.
    EXPECT_EQ(served, 36U - kUnserved.size());
    EXPECT_TRUE(loaded);
}

// The fake's other answers are absent from the start, so just the refresh token has to be reset.
TEST_F(SidebarHostApiTest, AbsentResultsReplyNullExceptTheSlideIndexWhichRepliesNoValue) {
    EXPECT_EQ(call("getAddinUpdateState"), valueReply(nullptr));
    EXPECT_EQ(call("getCurrentSlideId"), valueReply(nullptr));
    EXPECT_EQ(call("getPresentation", "{}"), valueReply(nullptr));
    delegate_->refreshToken = std::nullopt;
    EXPECT_EQ(call("getRefreshToken", R"({"clientId":"c"})"), valueReply(nullptr));
    // ScriptReply{} has neither a value nor an error, so the page is answered without a value,
    // which is not the same as being answered with null.
    EXPECT_EQ(call("getSlideIndexFromSlideId", R"({"id":"9"})"), ScriptReply{});
}

TEST_F(SidebarHostApiTest, TheTwelveUnservedNamesAnswerUnknownMethodAndLog) {
    for (const auto& name : kUnserved) {
        SCOPED_TRACE(name);
        // The name must have a handler; otherwise the error below could not come from the host API
        // itself.
        EXPECT_TRUE(web_.has_handler(name));
        EXPECT_EQ(call(name), errorReply("Unknown method " + name + "."));
        EXPECT_EQ(logOf("SidebarHostApi").back().message,
                  "Unknown host API method '" + name + "' called from Sidebar.");
        EXPECT_EQ(logOf("SidebarHostApi").back().level, Level::error);
    }
    EXPECT_TRUE(delegate_->calls.empty());
}

// A call writes a trace line with its arguments, which would change a plain count. Leaving out
// trace records makes the count show warnings and errors, along with the levels between.
std::size_t countAboveTrace(const std::vector<CaptureLogHandler::Record>& records) {
    return static_cast<std::size_t>(std::count_if(
        records.begin(), records.end(), [](const auto& record) { return record.level > Level::trace; }));
}

TEST_F(SidebarHostApiTest, WithoutADelegateEveryCallIsAnsweredDelegateNotSet) {
    // Taken before the calls, because the capture still holds records from tests that ran earlier
    // in the process.
    const std::size_t logged = countAboveTrace(logOf("SidebarHostApi"));
    delegate_.reset();
    // The names cover a method that needs no delegate call, one handled by a callback, one served
    // by the delegate and one unserved. showTutorial gets the delegate error and not "Unknown
    // method", so the delegate is checked before the method is chosen.
    for (const char* name : {"refreshTavitAccessLevel", "markLoaded", "getPresentation", "showTutorial"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(name), errorReply("Host API delegate not set."));
    }
    EXPECT_EQ(countAboveTrace(logOf("SidebarHostApi")), logged);
    // The trace line comes first, with the arguments as the page sent them.
    EXPECT_EQ(logOf("SidebarHostApi").back().message,
              "Calling Sidebar Host API method 'showTutorial' with args '{}'.");
}

TEST_F(SidebarHostApiTest, ArgumentsThatDoNotDecodeFailBeforeTheDelegateIsAsked) {
    // The cases range from missing keys and wrong JSON types to an update field name that is not
    // known. In the tag case the value 1 is a number where text is required.
    for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
             {"copyToClipboard", "{}"},
             {"getPresentation", "null"},
             {"getPresentation", "[]"},
             {"getRefreshToken", R"({"traceId":"t"})"},
             {"addPresentationTags", R"({"a":1})"},
             {"updateSlidesContent", R"({"updates":[{"id":"1","updateFields":["headline"],)"
                                     R"("expectedContent":{"interactionType":"Quiz","title":"T"}}]})"},
             {"insertSlides",
              R"({"insertions":[{"type":"TavitPoll","content":{"interactionType":"quiz"}}]})"},
         }) {
        SCOPED_TRACE(name + " " + body);
        const ScriptReply reply = call(name, body);
        EXPECT_FALSE(reply.value.has_value());
        // Asserted and not just expected, because the next line reads through the optional.
        ASSERT_TRUE(reply.error.has_value());
        EXPECT_FALSE(reply.error->empty());
        // Decoding failures are logged under the label HostApi, while unknown methods are logged
        // under SidebarHostApi.
        EXPECT_EQ(logOf("HostApi").back().level, Level::error);
    }
    EXPECT_TRUE(delegate_->calls.empty());
}

// A decoder's message quotes the body up to the byte where it stopped; the page must still get a text.
TEST_F(SidebarHostApiTest, ADecodingErrorThatStopsInsideACharacterReachesThePageAsUtf8) {
    // The reason quotes a few bytes from where the fault lies, which may be a byte that starts no character.
    for (const char* body : {"{\"questionId\"\xEF\xBF\xBD:d42}", "{\"a\"\xC3\xA9}", "[\"x\" \xE2\x82\xAC]",
                             "[\x82\xAC]", "{\"a\":1\xBF}"}) {
        SCOPED_TRACE(body);
        const ScriptReply reply = call("addPresentationTags", body);
        ASSERT_TRUE(reply.error.has_value());
        EXPECT_TRUE(platform::text::is_valid_utf8(*reply.error)) << *reply.error;
        // The byte position shows that the decoder's own message reached the page and was not
        // replaced by a general text.
        EXPECT_NE(reply.error->find(" at byte "), std::string::npos) << *reply.error;
        EXPECT_TRUE(platform::text::is_valid_utf8(logOf("HostApi").back().message));
    }
    EXPECT_TRUE(delegate_->calls.empty());
}

// A decoder's message that quotes an 8 MiB body, or a path that holds a key as long: the page's error and the
// one log record are a few hundred bytes, the description written once.
TEST_F(SidebarHostApiTest, ADecodingErrorQuotingAHugeBodyIsCutAndLoggedOnce) {
    // 8 << 20 is 8,388,608 bytes. The first body never closes its string, so it fails as JSON. The
    // second is valid JSON, but its value is a number where a tag needs text, so the huge key is
    // part of the path in the error.
    const std::string huge(8 << 20, 'a');
    for (const auto& [name, body, start] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"copyToClipboard", R"({"text":")" + huge, "The given data was not valid JSON."},
             {"addPresentationTags", "{\"" + huge + "\":1}", "Expected to decode a string"},
         }) {
        SCOPED_TRACE(name);
        // Compared after the call to show that exactly one record was added.
        const std::size_t logged = logOf("HostApi").size();
        const ScriptReply reply = call(name, body);
        ASSERT_TRUE(reply.error.has_value());
        EXPECT_LE(reply.error->size(), common::kDecodingErrorMaximumTextBytes);
        EXPECT_TRUE(reply.error->starts_with(start)) << *reply.error;
        const auto log = logOf("HostApi");
        ASSERT_EQ(log.size(), logged + 1);
        // The record repeats the text sent to the page, so the log holds the shortened form too.
        EXPECT_EQ(log.back().message,
                  "Error while executing the '" + name + "' host API method. ERROR=" + *reply.error);
        // Empty metadata means the description is not written a second time beside the message.
        EXPECT_TRUE(log.back().metadata.empty());
    }
    EXPECT_TRUE(delegate_->calls.empty());
}

TEST_F(SidebarHostApiTest, GetRefreshTokenWithoutTraceIdGetsAFreshUlid) {
    EXPECT_EQ(call("getRefreshToken", R"({"clientId":"c","traceId":null})"),
              valueReply(std::string("refresh-token")));
    ASSERT_TRUE(delegate_->lastRefreshTokenArgs);
    // A missing trace id becomes an empty string here, which then fails the length check below
    // instead of being read from an empty optional.
    const std::string first = delegate_->lastRefreshTokenArgs->traceId.value_or("");
    // A ULID is 26 characters long: 10 for the time and 16 for the random part.
    ASSERT_EQ(first.size(), 26U);
    // Made from the current time: the fixture's clock stands at 1469918176385 ms.
    EXPECT_EQ(first.substr(0, 10), "01ARYZ6S41");
    call("getRefreshToken", R"({"clientId":"c"})");
    // The manual clock has not moved, so the two ids share their time part and must differ in the
    // other 16 characters.
    EXPECT_NE(delegate_->lastRefreshTokenArgs->traceId, first);
    // An id sent by the page is handed on as it is and not replaced by a new one.
    call("getRefreshToken", R"({"clientId":"c","traceId":"page-trace"})");
    EXPECT_EQ(delegate_->lastRefreshTokenArgs->traceId, "page-trace");
}

// A pool that runs its work the last first, as a pool of several threads may run it in any order.
class ReversingPool final : public async::Executor {
  public:
    ReversingPool() : Executor("reversing pool") {}
    // True just while a piece of work runs, so code that asks whether it is already on this
    // executor gets the right answer.
    bool running_in_this_thread() const override { return running_; }
    // Drops what is still queued without running it.
    void close() override { queue_.clear(); }
    // Runs what is queued, the last first, until nothing is.
    void runUntilIdle() {
        while (!queue_.empty()) {
            // The work is moved out and removed before it runs, because it may queue more work,
            // and that can make the vector move its elements.
            async::Work work = std::move(queue_.back());
            queue_.pop_back();
            running_ = true;
            work();
            running_ = false;
        }
    }

  protected:
    // Just stores the work. Nothing runs until the test calls runUntilIdle, which lets it look at
    // the state in between.
    void enqueue(async::Work work) override { queue_.push_back(std::move(work)); }

  private:
    std::vector<async::Work> queue_;
    bool running_ = false;
};

TEST_F(SidebarHostApiTest, CallsStartInTheOrderTheirBodiesCameWhenThePoolRunsItsWorkOutOfOrder) {
    ReversingPool pool;
    FakeUserContentController page;
    // The same environment as the fixture's, except that bodies are read on the reversing pool
    // instead of the main loop. A page of its own keeps these calls apart from those of hostApi_.
    const auto hostApi = SidebarHostApi::make(
        page, delegate_, HostApiEnvironment{loop_, scope_, clocks_, pool, HostApiTracing{crash_}});
    // The numbers 1 to 5 mark the order of posting. getPresentationTags is the exception, since
    // the fake notes how many names it got: its "4" is noted as 1.
    const std::vector<std::pair<std::string, std::string>> posts = {
        {"getSlideIndexFromSlideId", R"({"id":"1"})"}, {"copyToClipboard", R"({"text":"2"})"},
        {"getSlideIndexFromSlideId", R"({"id":"3"})"}, {"getPresentationTags", R"(["4"])"},
        {"getSlideIndexFromSlideId", R"({"id":"5"})"},
    };
    // All five are posted before the loop runs, so their bodies are waiting together when the pool
    // starts.
    for (const auto& [name, body] : posts)
        page.post(name, serviceFrame(), body);
    // Every call waits for its body; the pool then reads them, the last posted first.
    loop_.run_until_idle();
    EXPECT_TRUE(delegate_->calls.empty());
    // The bodies are read in the order 5, 4, 3, 2, 1. The loop has to run again afterwards,
    // because the calls themselves start there.
    pool.runUntilIdle();
    loop_.run_until_idle();
    // The calls must start in the order of posting although the last body was ready first;
    // otherwise an earlier change could overtake a later one.
    EXPECT_EQ(delegate_->calls,
              (std::vector<std::string>{"getSlideIndexFromSlideId 1", "copyToClipboard 2",
                                        "getSlideIndexFromSlideId 3", "getPresentationTags 1",
                                        "getSlideIndexFromSlideId 5"}));
    // The replies keep the order of posting as well, where 0 is the first post.
    EXPECT_EQ(page.reply_order(), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    pool.close();
}

TEST_F(SidebarHostApiTest, AListPastItsBoundIsRefusedWithOneLineAndReachesNoDelegate) {
    std::string tags = "{";
    // Runs from 0 to 256 inclusive, which makes 257 tags, one more than allowed. The keys T0 to
    // T256 differ, so none is lost as a duplicate.
    for (int i = 0; i <= 256; ++i)
        tags += (i == 0 ? "\"T" : ",\"T") + std::to_string(i) + "\":\"v\"";
    tags += "}";
    const std::size_t logged = logOf("HostApi").size();
    const std::string refusal = "Refused a list of more than 256 tags, the most one call may carry.";
    // Compares the whole error text: the list is refused as a whole and not cut down to the first
    // 256 tags.
    EXPECT_EQ(call("addPresentationTags", tags), errorReply(refusal));
    EXPECT_TRUE(delegate_->calls.empty());
    const auto log = logOf("HostApi");
    // One record for the refused call, not one for each tag.
    ASSERT_EQ(log.size(), logged + 1);
    EXPECT_EQ(log.back().message,
              "Error while executing the 'addPresentationTags' host API method. ERROR=" + refusal);
}

}  // namespace
}  // namespace tavit::addin::webview::testing
