/*
 * Checks the JSON forms of the host API records directly, with no web view or delegate. Text
 * becomes records through decodeJsonText, and records become text through JSONWriter. The decoding
 * tests set what is tolerated, such as absent optional keys and unknown extra keys, against what
 * must raise DecodingError. The writing tests compare exact text, so key order is part of what
 * they hold fixed. No state passes from one test to another.
 */
#include <gtest/gtest.h>

#include "tavit/addin/models/AddinUpdateState.h"
#include "tavit/addin/webview/ClientCapabilities.h"
#include "tavit/addin/webview/HostApiArgs.h"
#include "tavit/addin/webview/HostApiReplies.h"
#include "tavit/addin/webview/SidebarHostApi.h"
#include "tavit/addin/webview/TraceContext.h"
#include "tavit/common/records/JSONWriter.h"
#include "tavit/common/records/JsonText.h"

namespace tavit::addin::webview {
namespace {

using common::decodeJsonText;
using common::DecodingError;
using common::JSONValue;

// Makes a new writer with default settings for each value, so one expectation cannot influence the
// next.
template <class T>
std::string written(const T& value) {
    return common::JSONWriter{}.encode(value);
}

TEST(HostApiArgsTest, OptionalKeysReadMissingOrNullAsAbsentAndRecordsNeedAnObject) {
    EXPECT_FALSE(decodeJsonText<HostApiArgs::GetPresentation>("{}").withoutSlides);
    EXPECT_FALSE(decodeJsonText<HostApiArgs::GetPresentation>(R"({"withoutSlides":null})").withoutSlides);
    // Comparing the optional itself with true fails for an absent value as well as for false.
    EXPECT_EQ(decodeJsonText<HostApiArgs::GetPresentation>(R"({"withoutSlides":true})").withoutSlides, true);
    const auto token = decodeJsonText<HostApiArgs::GetRefreshToken>(R"({"clientId":"c"})");
    EXPECT_EQ(token.clientId, "c");
    EXPECT_FALSE(token.traceId);
    // The JSON key is display_name although the field is displayName, and the unknown key `extra`
    // is passed over without an error.
    const auto user = decodeJsonText<HostApiArgs::TavitUserUpdated>(
        R"({"user":{"display_name":"Ana","email":"a@example.org","uuid":"u1","extra":true}})");
    ASSERT_TRUE(user.user);
    EXPECT_EQ(user.user->displayName, "Ana");
    // The user as a whole may be missing, which is different from a user with missing fields; the
    // latter is refused in the next test.
    EXPECT_FALSE(decodeJsonText<HostApiArgs::TavitUserUpdated>("{}").user);
    // The slide id may be left out, but the three flags may not: the next test drops
    // isPollResultsVisible and expects a failure.
    const auto bar = decodeJsonText<HostApiArgs::ControlBarState>(
        R"({"isQuestionHighlighted":true,"isPollLocked":false,"isPollResultsVisible":true})");
    EXPECT_FALSE(bar.currentSlideId);
    EXPECT_TRUE(bar.isQuestionHighlighted);
    EXPECT_EQ(decodeJsonText<HostApiArgs::QuestionRemoved>(R"({"questionId":7})").questionId, 7);
    // The content stays the text that was sent; reading the record does not unpack it.
    const auto save = decodeJsonText<HostApiArgs::SaveFile>(
        R"({"filename":"f","encoding":"e","extension":"x","content":"Yg==","mimeType":"text/plain"})");
    EXPECT_EQ(save.content, "Yg==");
    EXPECT_EQ(decodeJsonText<HostApiArgs::UpdatePresentation>(
                  R"({"update":{"eventUuid":"e","eventSectionUuid":"s"}})")
                  .update.eventSectionUuid,
              "s");
    // A slide without an id is accepted and keeps its place in the list, so code that uses these
    // records has to allow for an absent id.
    const auto contents = decodeJsonText<SidebarHostApi::GetSlidesContentArgs>(
        R"({"slides":[{"id":"1"},{}],"withoutControlCharacters":false,"isPeriodicPolling":null})");
    EXPECT_EQ(contents.slides.size(), 2U);
    EXPECT_FALSE(contents.slides[1].id);
    EXPECT_FALSE(contents.isPeriodicPolling);
}

TEST(HostApiArgsTest, MissingNullOrMistypedRequiredKeysFail) {
    // Wrapping the cases in lambdas lets records of different types share one list, and each is
    // run under its own EXPECT_THROW, so one failure does not hide the others.
    const std::vector<std::function<void()>> failing{
        [] { decodeJsonText<HostApiArgs::GetPresentation>("null"); },
        [] { decodeJsonText<HostApiArgs::GetPresentation>("[]"); },
        [] { decodeJsonText<HostApiArgs::GetRefreshToken>(R"({"traceId":"t"})"); },
        [] { decodeJsonText<HostApiArgs::CopyToClipboard>(R"({"text":null})"); },
        [] { decodeJsonText<HostApiArgs::StartDeviceAuthorization>(R"({"isSignup":1})"); },
        [] { decodeJsonText<HostApiArgs::OpenPresentMode>(R"({"fromCurrentSlide":"true"})"); },
        [] { decodeJsonText<HostApiArgs::QuestionAdded>(R"({"questionId":"42"})"); },
        [] { decodeJsonText<HostApiArgs::QuestionAdded>(R"({"questionId":4.5})"); },
        [] { decodeJsonText<HostApiArgs::RemoveSlides>(R"({"ids":["1",2]})"); },
        [] {
            decodeJsonText<HostApiArgs::SaveFile>(
                R"({"filename":"f","encoding":"e","extension":"x","content":"c"})");
        },
        [] {
            decodeJsonText<HostApiArgs::ControlBarState>(
                R"({"isQuestionHighlighted":true,"isPollLocked":false})");
        },
        [] { decodeJsonText<HostApiArgs::UpdatePresentation>(R"({"update":{"eventUuid":"e"}})"); },
        [] {
            // Uses displayName where the record reads display_name. Unknown keys are ignored, so
            // what makes this fail is the required key that is then missing.
            decodeJsonText<HostApiArgs::TavitUserUpdated>(
                R"({"user":{"displayName":"Ana","email":"a","uuid":"u"}})");
        },
        [] { decodeJsonText<GetSlideIndexFromSlideId>("{}"); },
        [] { decodeJsonText<SidebarHostApi::GetSlidesContentArgs>(R"({"slides":[]})"); },
        [] { decodeJsonText<TraceContext>(R"({"traceId":"t"})"); },
    };
    for (std::size_t i = 0; i < failing.size(); ++i) {
        // The lambdas carry no name, so the index is what tells which case did not throw.
        SCOPED_TRACE(i);
        EXPECT_THROW(failing[i](), DecodingError);
    }
}

TEST(HostApiRepliesTest, RepliesLeaveAbsentKeysOutAndKeepTheirKeyOrder) {
    // An absent timeline index leaves its key out altogether instead of writing null.
    EXPECT_EQ(written(PresentationPosition{"256@17", std::nullopt}), R"({"slideId":"256@17"})");
    EXPECT_EQ(written(PresentationPosition{"256", 2}), R"({"slideId":"256","timelineIndex":2})");
    EXPECT_EQ(written(StartDeviceAuthorizationResponse{"AB", 900, "https://x/y"}),
              R"({"userCode":"AB","expiresIn":900,"verificationUriComplete":"https://x/y"})");
    EXPECT_EQ(written(TraceContext{"t", "p"}), R"({"traceId":"t","parentId":"p"})");

    // The policies are given with latestBuild first but written with lastError first, so their
    // order is that of the sorted keys and not of insertion. A null policy is a value and is
    // written, unlike an absent pendingUpdate.
    models::AddinUpdateState state{
        true, "1.15.0", false, {{"latestBuild", JSONValue::integer(4001)}, {"lastError", JSONValue::null()}}};
    EXPECT_EQ(written(state),
              R"({"isAdminRequired":true,"pendingUpdate":"1.15.0","isUpdatesCheckerEnabled":false,)"
              R"("updatePolicies":{"lastError":null,"latestBuild":4001}})");
    // Searching for the bare key name also rules out that it is written with a null value.
    state.pendingUpdate.reset();
    EXPECT_EQ(written(state).find("pendingUpdate"), std::string::npos);
}

TEST(ClientCapabilitiesTest, TheQueryValuesListEveryCaseInOrder) {
    // Names are joined by a comma without a space, and a single name, as for the wall, has no
    // comma at all.
    EXPECT_EQ(capabilitiesQueryValue(allSidebarCapabilities),
              "placeholder-dark-mode,keep-poll-active-setting");
    EXPECT_EQ(capabilitiesQueryValue(allWallCapabilities), "login");
    EXPECT_EQ(decodeJsonText<SidebarCapabilities>(R"("keep-poll-active-setting")"),
              SidebarCapabilities::keepPollActiveSetting);
    // Matching is case-sensitive: "Login" is refused although "login" is the name that gets
    // written.
    EXPECT_THROW(decodeJsonText<WallCapabilities>(R"("Login")"), DecodingError);
    EXPECT_EQ(written(WallCapabilities::login), R"("login")");
}

}  // namespace
}  // namespace tavit::addin::webview
