/*
 * Checks the parts the OAuth2 flows share. Token answers are parsed into the client's
 * configuration, and a finished or aborted authorization is reported to the callbacks and to a
 * waiting coroutine. The context store makes the PKCE verifier and the state, here also with fixed
 * or failing random sources so that exact values and failures can be checked. The last test signs
 * requests with the stored access token. Events may be noted from a second thread while the test
 * thread runs the main loop, so the event list is guarded by a mutex.
 */
#include "tavit/addin/oauth2/OAuth2Base.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "OAuth2TestSupport.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2AuthRequest.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::oauth2 {
namespace {

using common::JSONValue;
using namespace std::chrono_literals;
namespace keychain = platform::keychain;

// For calls that report by throwing. If nothing is thrown the test is marked as failed, and a
// placeholder is returned so that the caller's comparison can still run.
OAuth2Error errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const OAuth2Error& error) {
        return error;
    }
    ADD_FAILURE() << "no OAuth2Error";
    return OAuth2Error::generic("none");
}

// The same for calls that return their error in a result.
template <typename T>
OAuth2Error errorOf(const OAuth2Result<T>& result) {
    if (result) {
        ADD_FAILURE() << "no OAuth2Error";
        return OAuth2Error::generic("none");
    }
    return result.error();
}

// A keychain that notes each add in the test's event list.
class RecordingKeychain : public keychain::Keychain {
  public:
    explicit RecordingKeychain(std::function<void(std::string)> note) : note_(std::move(note)) {}
    keychain::OSStatus add(const keychain::KeychainItem& item) override {
        // Noted before the item is stored, so the event stands for the attempt, whatever status
        // the add returns.
        note_("keychain add " + item.account);
        return items_.add(item);
    }
    keychain::OSStatus remove(const keychain::KeychainQuery& query) override { return items_.remove(query); }
    keychain::OSStatus copyMatching(const keychain::KeychainQuery& query,
                                    keychain::KeychainItem& found) override {
        return items_.copyMatching(query, found);
    }
    std::string name() const override { return "recording"; }

  private:
    std::function<void(std::string)> note_;
    keychain::MemoryKeychain items_;
};

class OAuth2BaseTest : public testing::OAuth2Test {
  protected:
    OAuth2BaseTest() { client_.setLogger(logger_); }

    // Called from the thread that runs didAuthorize as well as from the main thread, hence the
    // lock.
    void note(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy made under the lock, so the caller can compare it while another thread may
    // still add events.
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    std::mutex mutex_;
    std::vector<std::string> events_;
    // Keychain use is switched off in the settings here. The test that expects a keychain add
    // builds its own client without that setting.
    OAuth2Base client_{
        actor_, {{"keychain", JSONValue::boolean(false)}}, std::make_shared<keychain::MemoryKeychain>()};
};

// Takes the continuation by value, so the coroutine holds its own copy: the client's
// doAuthorizeContinuation is empty again once the authorization has ended.
platform::async::Task<OAuth2Result<OAuth2JSON>> waitFor(
    platform::async::OneShot<OAuth2Result<OAuth2JSON>> continuation) {
    co_return co_await continuation;
}

// The rows run in order against one client, so each starts from the tokens the row before it left.
TEST_F(OAuth2BaseTest, ParsesTokenAnswersOnlyWithABearerTypeAndNoError) {
    secrets_ = {"AT-1", "AT-2", "RT-2", "RT-x"};
    struct Row {
        const char* answer;
        std::optional<OAuth2Error> error;
        std::string text;
    };
    // The token type is matched in any letter case. An error or its description is reported when
    // present, but an empty "error" is not an error, as the last row shows.
    const Row rows[] = {
        {R"({"access_token":"AT-1","token_type":"BeArEr","expires_in":60})", std::nullopt, ""},
        {R"({"access_token":"AT-2"})", OAuth2Error::of(OAuth2Error::Case::noTokenType),
         "No token type received, will not use the token"},
        {R"({"access_token":"AT-2","token_type":"mac"})", OAuth2Error::unsupportedTokenType(""),
         "Only “bearer” token is supported, but received “mac”"},
        {R"({"error":"invalid_grant","error_description":"revoked","token_type":"bearer"})",
         OAuth2Error::invalidGrant("revoked"), "revoked"},
        {R"({"error_description":"described","token_type":"bearer"})",
         OAuth2Error::responseError("described"), "described"},
        {R"({"access_token":"AT-2","token_type":"bearer","error":"","refresh_token":"RT-2","expires_in":60})",
         std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        const auto before = client_.clientConfig.accessToken;
        if (!row.error) {
            // The expiry is worked out from the clock during parsing, so it has to lie between the
            // times read before and after the call, each plus the 60 seconds of expires_in.
            const auto now = std::chrono::system_clock::now();
            const OAuth2JSON parsed = client_.parseRefreshTokenResponseData(row.answer).value();
            EXPECT_EQ(client_.clientConfig.accessToken, stringValue(parsed, "access_token"));
            EXPECT_GE(*client_.clientConfig.accessTokenExpiry, now + 60s);
            EXPECT_LE(*client_.clientConfig.accessTokenExpiry, std::chrono::system_clock::now() + 60s);
            continue;
        }
        const OAuth2Error error = errorOf(client_.parseRefreshTokenResponseData(row.answer));
        EXPECT_EQ(error.kind(), row.error->kind());
        EXPECT_EQ(error.description(), row.text);
        // A refused answer must leave the access token as it was, even where the answer holds one.
        EXPECT_EQ(client_.clientConfig.accessToken, before);
    }
    EXPECT_EQ(client_.clientConfig.refreshToken, "RT-2");

    // An exchange answer replaces the refresh token only: the access token stays AT-2 although the
    // answer carries AT-x.
    ASSERT_TRUE(client_.parseExchangeRefreshTokenResponseData(
        R"({"access_token":"AT-x","refresh_token":"RT-x","token_type":"bearer","expires_in":5})"));
    EXPECT_EQ(client_.clientConfig.refreshToken, "RT-x");
    EXPECT_EQ(client_.clientConfig.accessToken, "AT-2");
}

// Pins the order that callers rely on: tokens are stored first, then the internal callback runs,
// then the public one, and only then does didAuthorize return.
TEST_F(OAuth2BaseTest, DidAuthorizeStoresThenCallsBackOnTheMainThreadThenResumesTheCaller) {
    actor_.setMainExecutor(&loop_);
    auto recording =
        std::make_shared<RecordingKeychain>([this](std::string event) { note(std::move(event)); });
    OAuth2Base client(actor_, {{"authorize_uri", JSONValue::string("https://auth.example.com/a")}},
                      recording);
    client.setLogger(logger_);
    client.clientConfig.accessToken = "AT";
    client.isAuthorizing = true;
    const auto mainThread = std::this_thread::get_id();
    client.internalAfterAuthorizeOrFail = [&](const OAuth2Result<OAuth2JSON>& outcome) {
        note(std::string("internal ") + (outcome ? "succeeded" : "failed with error") +
             (std::this_thread::get_id() == mainThread ? " on main" : " elsewhere"));
    };
    client.afterAuthorizeOrFail = [&](const OAuth2Result<OAuth2JSON>& outcome) {
        note(std::string("after ") +
             (outcome ? stringValue(*outcome, "p").value_or("?") : "none " + outcome.error().description()) +
             (std::this_thread::get_id() == mainThread ? " on main" : " elsewhere"));
    };
    client.doAuthorizeContinuation.emplace();
    testing::Outcome<OAuth2JSON> resumed;
    // The waiter is started and the loop run until idle first, so that it is already suspended on
    // the continuation when didAuthorize is called.
    scope_.spawn(loop_, testing::capture(waitFor(*client.doAuthorizeContinuation), &resumed));
    loop_.run_until_idle();

    // From another thread, as on the OAuth2 actor: it blocks until the main loop has run the callbacks.
    std::thread actor([&] {
        client.didAuthorize({{"p", JSONValue::string("v")}});
        note("returned");
    });
    // This thread has to run the loop here, because the actor thread is blocked on the callbacks.
    // The join is possible only afterwards.
    tavit::testing::waitUntil(loop_, [&] { return resumed.done; });
    actor.join();
    ASSERT_TRUE(resumed.value);
    EXPECT_EQ(stringValue(*resumed.value, "p"), "v");
    // Ending the authorization also resets the client's state, so that a new one can be started;
    // the abort below sets up a new continuation for that reason.
    EXPECT_FALSE(client.isAuthorizing);
    EXPECT_FALSE(client.doAuthorizeContinuation);
    EXPECT_EQ(events(), (std::vector<std::string>{"keychain add currentTokens", "internal succeeded on main",
                                                  "after v on main", "returned"}));

    // A failure without an error reports a cancelled request, to the callbacks and to a waiting caller.
    client.doAuthorizeContinuation.emplace();
    testing::Outcome<OAuth2JSON> failed;
    scope_.spawn(loop_, testing::capture(waitFor(*client.doAuthorizeContinuation), &failed));
    // On the main thread itself the callbacks run inline.
    loop_.post([&client] { client.abortAuthorization(); });
    tavit::testing::waitUntil(loop_, [&] { return failed.done; });
    EXPECT_EQ(events().back(), "after none The request has been canceled on main");
    // The waiting caller gets the failure as an exception, while the callbacks get it as a result.
    EXPECT_EQ(errorOf([&] { std::rethrow_exception(failed.error); }),
              OAuth2Error::of(OAuth2Error::Case::requestCancelled));
    EXPECT_EQ(logger_->linesContaining("Aborting authorization").size(), 1U);

    // With a request running, aborting cancels it and ends nothing else.
    const auto calls = events().size();
    bool cancelled = false;
    client.abortableTask = [&cancelled] { cancelled = true; };
    client.abortAuthorization();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(events().size(), calls);
    // Takes back the pointer to the loop that the actor was given at the start.
    actor_.setMainExecutor(nullptr);
}

// The published octets go in as random bytes, so verifier and challenge can be compared with the
// published strings. The challenge is the SHA-256 of the verifier in URL-safe base64 without
// padding.
TEST_F(OAuth2BaseTest, PkceFollowsRfc7636AndAFailingRandomSourceStopsTheAuthorization) {
    // RFC 7636, appendix B.
    const std::vector<unsigned char> octets = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                               125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                               191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
    OAuth2ContextStore context([&octets](std::span<unsigned char> bytes) {
        std::copy_n(octets.begin(), std::min(bytes.size(), octets.size()), bytes.begin());
        return true;
    });
    // There is no challenge until a verifier has been made.
    EXPECT_FALSE(context.codeChallenge());
    ASSERT_TRUE(context.generateCodeVerifier());
    EXPECT_EQ(context.codeVerifier(), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(context.codeChallenge(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(context.codeChallengeMethod, "S256");

    OAuth2ContextStore system;
    ASSERT_TRUE(system.generateCodeVerifier());
    // 32 random bytes make 43 characters: ten groups of three bytes give 40, and the last two
    // bytes give three more without padding.
    EXPECT_EQ(system.codeVerifier()->size(), 43U);
    EXPECT_EQ(system.codeVerifier()->find_first_of("+/="), std::string::npos);

    OAuth2ContextStore broken([](std::span<unsigned char>) { return false; });
    EXPECT_EQ(errorOf(broken.generateCodeVerifier()).kind(), OAuth2Error::Case::prerequisiteFailed);
    // After a failed random source no verifier may be left behind, or a flow could go on with a
    // weak one.
    EXPECT_FALSE(broken.codeVerifier());
}

// The state is made on first use, returned unchanged by later calls, and cleared when an answer
// matches it.
TEST_F(OAuth2BaseTest, AStateIsKeptUntilItChecksOutOnce) {
    // 128 bits of the random source, in the URL-safe alphabet.
    std::size_t asked = 0;
    OAuth2ContextStore counted([&](std::span<unsigned char> bytes) {
        asked += bytes.size();
        std::fill(bytes.begin(), bytes.end(), static_cast<unsigned char>(0xFB));
        return true;
    });
    // Three bytes FB split into the six-bit values 62, 63, 47 and 59, which is "-_v7". Sixteen
    // bytes give five such groups and one byte over, "-w", so 22 characters.
    EXPECT_EQ(counted.state().value(), "-_v7-_v7-_v7-_v7-_v7-w");
    EXPECT_EQ(asked, 16U);
    EXPECT_NE(OAuth2ContextStore().state().value(), OAuth2ContextStore().state().value());
    OAuth2ContextStore failing([](std::span<unsigned char>) { return false; });
    EXPECT_EQ(errorOf(failing.state()).kind(), OAuth2Error::Case::prerequisiteFailed);
    EXPECT_TRUE(failing.storedState().empty());

    const std::string state = client_.context->state().value();
    EXPECT_EQ(state.size(), 22U);
    EXPECT_EQ(state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // Asking again must not make a new state, or the answer to the request already sent would no
    // longer match.
    EXPECT_EQ(client_.context->state().value(), state);

    EXPECT_EQ(errorOf(client_.assureMatchesState({})), OAuth2Error::of(OAuth2Error::Case::missingState));
    std::string lower = state;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // The state is random and may hold no upper-case letter. The lowered text would then be the
    // right state, and checking it would succeed and use it up.
    if (lower != state) {
        EXPECT_EQ(errorOf(client_.assureMatchesState({{"state", JSONValue::string(lower)}})),
                  OAuth2Error::of(OAuth2Error::Case::invalidState));
    }
    EXPECT_EQ(errorOf(client_.assureMatchesState({{"state", JSONValue::string("00000000x")}})),
              OAuth2Error::of(OAuth2Error::Case::invalidState));
    // The failed checks above left the stored state in place, so the right one is still accepted
    // here; only this match clears it.
    EXPECT_TRUE(client_.assureMatchesState({{"state", JSONValue::string(state)}}));
    EXPECT_TRUE(client_.context->storedState().empty());
    EXPECT_EQ(
        logger_->linesContaining("Checking state, got “" + state + "”, expecting “" + state + "”").size(),
        1U);
}

// Signing needs a non-empty access token. sign changes the request it is given, while signedCopy
// leaves it alone and returns a signed one.
TEST_F(OAuth2BaseTest, SignsRequestsWithTheAccessTokenOnly) {
    platform::http::Request request = platform::http::Request::get("https://api.example.com/events");
    request.headers.set("Authorization", "Bearer old");
    client_.clientConfig.accessToken = "";
    // An empty token counts as none, and the failed call leaves the old header untouched.
    EXPECT_EQ(errorOf(sign(request, client_)), OAuth2Error::of(OAuth2Error::Case::noAccessToken));
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer old");
    // Without a token, request() still returns a request, only without the header.
    EXPECT_EQ(client_.request("https://api.example.com/x").headers.get("Authorization"), std::nullopt);

    client_.clientConfig.accessToken = "AT";
    const platform::http::Request copy = signedCopy(request, client_).value();
    EXPECT_EQ(copy.headers.get("Authorization"), "Bearer AT");
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer old");
    ASSERT_TRUE(sign(request, client_));
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer AT");
    EXPECT_EQ(client_.request("https://api.example.com/x").timeout, std::chrono::seconds(20));

    OAuth2AuthRequest token(*platform::url::Url::parse("https://auth.example.com/token"),
                            OAuth2HTTPMethod::POST);
    token.params.set("grant_type", "refresh_token");
    // This client has neither id nor secret, so the body holds just the grant's parameter, and the
    // access token is not added to it.
    EXPECT_EQ(token.asURLRequest(client_).value().body, "grant_type=refresh_token");
}

}  // namespace
}  // namespace tavit::addin::oauth2
