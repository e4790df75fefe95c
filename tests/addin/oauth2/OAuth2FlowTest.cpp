/*
 * Runs the OAuth2 client against a local server whose answers are queued by grant type, and covers
 * authorize, refresh and the two token exchanges. A test sets tokens in clientConfig, queues an
 * answer, awaits the call and then checks the request sent, the tokens in memory and the copy in
 * the keychain. Memory and keychain are checked apart, because a failed answer can clear a token
 * in memory and leave the stored one. A queued answer stays in routes_, so tests with several
 * steps replace the routes between them and install them on the server again.
 */
#include "tavit/addin/oauth2/OAuth2.h"

#include <gtest/gtest.h>

#include <thread>

#include "SignInFixture.h"
#include "tavit/addin/oauth2/OAuth2Securable.h"
#include "tavit/async/WhenAll.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/system/Clocks.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::oauth2 {
namespace {

using namespace std::chrono_literals;
using testing::JSONValue;
using testing::kTokenAnswer;
using testing::Reply;

class OAuth2FlowTest : public testing::SignInTest {
  protected:
    // Initialised after the base fixture, whose server and keychain the client is built on. Tests
    // that need other settings assign a new client.
    std::shared_ptr<OAuth2> client_ = makeClient<OAuth2>();

    // The tokens item the client left in the keychain.
    OAuth2StorableItems storedTokens() {
        platform::keychain::KeychainItem item;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one. If nothing was found, the decoder gets the data of an empty item.
        EXPECT_EQ(keychain_->copyMatching(
                      {client_->keychainServiceName(), "currentTokens", std::nullopt, std::nullopt}, item),
                  platform::keychain::errSecSuccess);
        return decodeStorableItems(item.data, {OAuth2StorableClass::date});
    }
};

TEST_F(OAuth2FlowTest, KeepsAValidTokenAndCountsAnExpiryAtNowAsExpired) {
    // Time stands still until advance() is called, so the expiry can be met to the second.
    platform::system::ManualClocks clocks(std::chrono::system_clock::now());
    client_ = makeClient<OAuth2>({}, nullptr, &clocks);
    client_->clientConfig.accessToken = "AT-valid";
    client_->clientConfig.accessTokenExpiry = clocks.system_now() + 1s;
    std::optional<OAuth2JSON> callback;
    client_->afterAuthorizeOrFail = [&](const OAuth2Result<OAuth2JSON>& outcome) {
        callback = testing::parametersOf(outcome);
    };

    auto kept = await(client_->authorize());
    ASSERT_TRUE(kept.value) << thrownDescription(kept.error);
    ASSERT_TRUE(*kept.value);
    // A token that is still valid answers with empty parameters and without a request to the
    // server.
    EXPECT_TRUE((*kept.value)->empty());
    // The optional compares equal only if the callback ran and brought empty parameters; had it
    // not run, it would be nullopt and the check would fail.
    EXPECT_EQ(callback, OAuth2JSON{});
    EXPECT_FALSE(client_->isAuthorizing);
    EXPECT_EQ(server_.requestCount(), 0U);

    // Now equals the expiry exactly. The token counts as valid just while the expiry lies after
    // now.
    clocks.advance(1s);
    EXPECT_FALSE(client_->hasUnexpiredAccessToken());
    client_->clientConfig.accessTokenExpiry.reset();
    EXPECT_FALSE(client_->hasUnexpiredAccessToken()) << "token_assume_unexpired is off";
    // Without an expiry this setting decides. It does not help an empty token, as the last check
    // shows.
    client_->clientConfig.accessTokenAssumeUnexpired = true;
    EXPECT_TRUE(client_->hasUnexpiredAccessToken());
    client_->clientConfig.accessToken = "";
    EXPECT_FALSE(client_->hasUnexpiredAccessToken());
}

TEST_F(OAuth2FlowTest, OneAuthorizationAtATimeAndWithoutARefreshTokenTheBrowserFlow) {
    client_->clientConfig.refreshToken = "RT-1";
    // The delay keeps the first authorization in progress while the second one starts.
    routes_.queueToken("refresh_token", Reply::json(kTokenAnswer).after(300ms));
    int failures = 0;
    client_->afterAuthorizeOrFail = [&](const OAuth2Result<OAuth2JSON>& outcome) {
        failures += outcome ? 0 : 1;
    };

    testing::Outcome<std::optional<OAuth2JSON>> first;
    testing::Outcome<std::optional<OAuth2JSON>> second;
    scope_.spawn(loop_, testing::capture(client_->authorize(), &first));
    // The second call must come after the first has sent its refresh; otherwise the two could not
    // be told apart as running and refused.
    tavit::testing::waitUntil(loop_, [&] { return server_.requestCount() == 1; });
    scope_.spawn(loop_, testing::capture(client_->authorize(), &second));
    tavit::testing::waitUntil(loop_, [&] { return first.done && second.done; });
    ASSERT_TRUE(first.value) << thrownDescription(first.error);
    ASSERT_TRUE(*first.value);
    EXPECT_EQ(stringValue(**first.value, "access_token"), "AT-new");
    EXPECT_EQ(thrownCase(second.error), OAuth2Error::Case::alreadyAuthorizing);
    // The refused call reports its error to its own caller alone. The callback belongs to the
    // authorization still running, which succeeds.
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(client_->clientConfig.accessToken, "AT-new");

    // No refresh token: the authorize page opens in the browser, and the flow's end completes authorize.
    client_->forgetTokens();
    testing::Outcome<std::optional<OAuth2JSON>> interactive;
    // Spawned, because it completes only when didAuthorize is called below. The extra parameter
    // has to turn up in the page's query.
    scope_.spawn(loop_, testing::capture(client_->authorize({{{"prompt", "login"}}}), &interactive));
    tavit::testing::waitUntil(loop_, [&] { return !workspace_->opened().empty(); });
    const auto opened = platform::url::Url::parse(workspace_->opened().front());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->path(), "/oauth2/authorize");
    const auto query = OAuth2Requestable::params(opened->query().value_or(""));
    EXPECT_EQ(query.at("client_id"), "cid");
    EXPECT_EQ(query.at("redirect_uri"), "http://127.0.0.1:9/callback");
    EXPECT_EQ(query.at("prompt"), "login");
    // The state sent must be the one the context keeps, as the redirect's state is checked against
    // it.
    EXPECT_EQ(query.at("state"), client_->context->storedState());
    EXPECT_FALSE(interactive.done);
    // call_and_wait blocks its caller until the actor has run the function. A thread of its own
    // takes that wait, so the main thread can go on running the loop that completes authorize; it
    // is joined after that.
    std::thread actor([this] {
        platform::async::call_and_wait(actor_.executor(), [this] {
            ASSERT_TRUE(client_->doAuthorizeContinuation);
            client_->didAuthorize({{"access_token", JSONValue::string("AT-redirect")}});
        });
    });
    tavit::testing::waitUntil(loop_, [&] { return interactive.done; });
    actor.join();
    ASSERT_TRUE(interactive.value) << thrownDescription(interactive.error);
    ASSERT_TRUE(*interactive.value);
    EXPECT_EQ(stringValue(**interactive.value, "access_token"), "AT-redirect");

    // A browser that cannot be opened fails the authorization.
    workspace_->set_opens(false);
    // This failure belongs to the authorization itself, so unlike alreadyAuthorizing it reaches
    // the callback, and isAuthorizing is cleared for the next attempt.
    auto refused = await(client_->authorize());
    EXPECT_EQ(thrownCase(refused.error), OAuth2Error::Case::unableToOpenAuthorizeURL);
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(client_->isAuthorizing);
}

TEST_F(OAuth2FlowTest, RefreshGoesToTheRefreshURLWithSortedResourcesAndTheClientId) {
    // Both endpoints are given, and the refresh must use refresh_uri. The resources are listed b
    // before a to show that they are sent in sorted order.
    client_ = makeClient<OAuth2>(
        {{"refresh_uri", JSONValue::string(server_.url("/oauth2/token"))},
         {"token_uri", JSONValue::string(server_.url("/elsewhere/token"))},
         {"resource_uris", JSONValue::array({JSONValue::string("https://b.example.com/e/2"),
                                             JSONValue::string("https://a.example.com/e/1")})}});
    client_->clientConfig.refreshToken = "RT-1";
    routes_.queueToken("refresh_token", Reply::json(kTokenAnswer));

    auto refreshed = await(client_->doRefreshToken(std::nullopt));
    ASSERT_TRUE(refreshed.value) << thrownDescription(refreshed.error);
    const auto requests = routes_.tokenRequests("refresh_token");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].request.path, "/oauth2/token");
    EXPECT_EQ(requests[0].field("refresh_token"), "RT-1");
    EXPECT_EQ(requests[0].field("client_id"), "cid");
    EXPECT_EQ(requests[0].fields("resource"),
              (std::vector<std::string>{"https://a.example.com/e/1", "https://b.example.com/e/2"}));
    // The client names itself by client_id in the form, with no Authorization header.
    EXPECT_FALSE(requests[0].request.hasHeader("Authorization"));
    EXPECT_EQ(client_->clientConfig.refreshToken, "RT-new");
    // The new refresh token is in the keychain by the time the call returns, not just in memory.
    EXPECT_EQ(std::get<std::string>(storedTokens().at("refreshToken")), "RT-new");
}

TEST_F(OAuth2FlowTest, RefreshOutcomesTakeTokensOnlyFromSuccessfulAnswers) {
    // What one answer to a refresh must lead to. An empty description is not checked, and a
    // refreshTokenAfter of nullopt means the token was dropped.
    struct Row {
        const char* name;
        Reply reply;
        std::optional<OAuth2Error::Case> error;
        std::string description;
        std::optional<std::string> refreshTokenAfter;
        bool authorizeGoesOn;  // tryToObtainAccessTokenIfNeeded swallows the failure
    };
    // The status outranks the body: 401 and 500 carry a usable token answer, yet neither token is
    // taken. The 401 keeps RT-1 and lets authorize go on, while the 500 drops RT-1 and stops it.
    const Row rows[] = {
        {"invalid_grant", Reply::json(R"({"error":"invalid_grant","error_description":"revoked"})", 400),
         OAuth2Error::Case::invalidGrant, "revoked", "RT-1", false},
        {"401", Reply::json(kTokenAnswer, 401), OAuth2Error::Case::unauthorizedClient, "", "RT-1", true},
        {"500 with tokens", Reply::json(kTokenAnswer, 500), OAuth2Error::Case::generic,
         "Failed with status 500", std::nullopt, false},
        {"success", Reply::json(kTokenAnswer), std::nullopt, "", "RT-new", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        client_->clientConfig.refreshToken = "RT-1";
        client_->clientConfig.accessToken = "AT-old";
        routes_.queueToken("refresh_token", row.reply);
        auto refreshed = await(client_->doRefreshToken(std::nullopt));
        // New routes discard the answer queued for this step, so the next one meets just its own.
        // They have to be installed again before the server uses them.
        routes_ = standins::service::SignInRoutes();
        routes_.install(server_);
        EXPECT_EQ(client_->clientConfig.refreshToken, row.refreshTokenAfter);
        if (!row.error) {
            EXPECT_TRUE(refreshed.value);
            EXPECT_EQ(client_->clientConfig.accessToken, "AT-new");
            continue;
        }
        EXPECT_EQ(thrownCase(refreshed.error), *row.error);
        if (!row.description.empty()) {
            EXPECT_EQ(thrownDescription(refreshed.error), row.description);
        }
        EXPECT_EQ(client_->clientConfig.accessToken, "AT-old");

        // The failing rows run again through tryToObtainAccessTokenIfNeeded. The refresh token is
        // set anew, since the 500 has dropped it.
        client_->clientConfig.refreshToken = "RT-1";
        routes_.queueToken("refresh_token", row.reply);
        auto tried = await(client_->tryToObtainAccessTokenIfNeeded(std::nullopt));
        routes_ = standins::service::SignInRoutes();
        routes_.install(server_);
        // True when the call ended without an error and without a token, which tells authorize to
        // go on to the browser. The value is read only after the error has been ruled out.
        EXPECT_EQ(tried.done && !tried.error && !*tried.value, row.authorizeGoesOn);
    }
    // The success row comes last, so its token is the one left in the keychain.
    EXPECT_EQ(std::get<std::string>(storedTokens().at("accessToken")), "AT-new");
}

TEST_F(OAuth2FlowTest, ARefreshAnsweredWithAnErrorPageQuotingATokenLogsItBlanked) {
    client_->clientConfig.refreshToken = "RT-1";
    // The body is text with JSON inside, not JSON, so it takes the path that logs what could not
    // be parsed.
    routes_.queueToken("refresh_token",
                       Reply::withStatus(502, R"(upstream said: {"refresh_token": "RT-leaked"} and more)"));
    secrets_ = {"RT-leaked", "RT-1"};
    auto refreshed = await(client_->doRefreshToken(std::nullopt));
    EXPECT_TRUE(refreshed.error);
    // RT-1 stays here, whereas the 500 with a readable token answer in the test above drops it.
    EXPECT_EQ(client_->clientConfig.refreshToken, "RT-1");
    // The value is blanked though the surrounding text is no valid JSON; the key and the words
    // before it stay readable.
    EXPECT_EQ(
        logger_->linesContaining(R"(Unparsable JSON was: upstream said: {"refresh_token": "<redacted>"})")
            .size(),
        1U);
}

TEST_F(OAuth2FlowTest, ATokenPastTheLongestIsRefusedAndTheKeptSignInStaysAsItWas) {
    client_->clientConfig.refreshToken = "RT-1";
    client_->clientConfig.accessToken = "AT-old";
    client_->clientConfig.accessTokenExpiry = std::chrono::system_clock::now() + 1h;
    // Stores a known sign-in first; its bytes are what the keychain is compared with after the
    // refused answers.
    client_->storeTokensToKeychain();
    platform::keychain::KeychainItem kept;
    ASSERT_EQ(keychain_->copyMatching(
                  {client_->keychainServiceName(), "currentTokens", std::nullopt, std::nullopt}, kept),
              platform::keychain::errSecSuccess);

    // One byte too long, and 8 MiB: inside the body a session reads, far past any token.
    for (const std::size_t length : {kLongestToken + 1, std::size_t{8} << 20}) {
        for (const char* key : {"access_token", "refresh_token", "id_token"}) {
            SCOPED_TRACE(std::string(key) + " of " + std::to_string(length));
            // Starts from a good answer and replaces one token, so its length is the sole reason
            // for the refusal.
            common::Json answer = common::Json::parse(kTokenAnswer);
            answer[key] = std::string(length, 'A');
            routes_.queueToken("refresh_token", Reply::json(answer.dump()));
            auto refreshed = await(client_->doRefreshToken(std::nullopt));
            routes_ = standins::service::SignInRoutes();
            routes_.install(server_);
            EXPECT_EQ(thrownDescription(refreshed.error),
                      std::string("The ") + key + " of the answer is longer than 16384 bytes");
            // The answer is refused as a whole: the other tokens in it are well formed, yet none
            // of them is taken.
            EXPECT_EQ(client_->clientConfig.accessToken, "AT-old");
            EXPECT_EQ(client_->clientConfig.refreshToken, "RT-1");
            EXPECT_FALSE(client_->clientConfig.idToken);
            platform::keychain::KeychainItem stored;
            ASSERT_EQ(
                keychain_->copyMatching(
                    {client_->keychainServiceName(), "currentTokens", std::nullopt, std::nullopt}, stored),
                platform::keychain::errSecSuccess);
            // Compares the raw bytes, so even storing the same tokens anew in another form would
            // show.
            EXPECT_EQ(stored.data, kept.data);
        }
    }

    // A token of the longest length is taken and kept.
    common::Json answer = common::Json::parse(kTokenAnswer);
    // Exactly 16384 bytes still pass; the first length above was one more, 16385.
    answer["access_token"] = std::string(kLongestToken, 'A');
    routes_.queueToken("refresh_token", Reply::json(answer.dump()));
    auto refreshed = await(client_->doRefreshToken(std::nullopt));
    ASSERT_TRUE(refreshed.value) << thrownDescription(refreshed.error);
    EXPECT_EQ(std::get<std::string>(storedTokens().at("accessToken")).size(), kLongestToken);
}

TEST_F(OAuth2FlowTest, RotationMakesOverlappingRefreshesRunOneAfterTheOther) {
    // The number of the refresh token the server currently accepts. Atomic, as the handler need
    // not run on the test's thread.
    std::atomic<int> issued{1};
    // Accepts a refresh token once. RT-1 raises issued to 2 and brings RT-2 after 200 ms; RT-2
    // raises it to 3 and brings RT-3 at once. A second refresh that did not wait would send RT-1
    // again while issued is 2 and get invalid_grant.
    routes_.answerToken("refresh_token", [&](const standins::service::SignInRequest& request) {
        if (request.field("refresh_token") != "RT-" + std::to_string(issued.load())) {
            return Reply::json(R"({"error":"invalid_grant"})", 400);
        }
        const int next = ++issued;
        return Reply::json(R"({"access_token":"AT-)" + std::to_string(next) + R"(","refresh_token":"RT-)" +
                           std::to_string(next) + R"(","token_type":"bearer","expires_in":60})")
            .after(next == 2 ? 200ms : 0ms);
    });
    client_->clientConfig.refreshToken = "RT-1";
    std::vector<platform::async::Task<OAuth2Result<OAuth2JSON>>> both;
    // Both tasks exist before either has an answer, so the second must read the refresh token
    // after its turn has come, not when it is created.
    both.push_back(client_->doRefreshToken(std::nullopt));
    both.push_back(client_->doRefreshToken(std::nullopt));
    auto outcome = await(platform::async::when_all(std::move(both)));
    ASSERT_TRUE(outcome.value) << thrownDescription(outcome.error);
    for (const OAuth2Result<OAuth2JSON>& refreshed : *outcome.value) {
        EXPECT_TRUE(refreshed) << refreshed.error().description();
    }
    const auto requests = routes_.tokenRequests("refresh_token");
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].field("refresh_token"), "RT-1");
    EXPECT_EQ(requests[1].field("refresh_token"), "RT-2");
    EXPECT_EQ(client_->clientConfig.refreshToken, "RT-3");
    // The permit has been given back; a lost one would block the next refresh for good.
    EXPECT_EQ(client_->refreshTokenRotationSemaphore()->available(), 1U);

    // Without rotation both send the token current when they started.
    auto unrotated = makeClient<OAuth2>({{"refresh_token_rotation", JSONValue::boolean(false)}});
    EXPECT_EQ(unrotated->refreshTokenRotationSemaphore(), nullptr);
}

TEST_F(OAuth2FlowTest, TheExchangesStandardOutputLinesKeepAPagesClientIdOnOneQuotedLine) {
    client_->clientConfig.refreshToken = "RT-1";
    routes_.queueToken("urn:ietf:params:oauth:grant-type:token-exchange",
                       Reply::json(R"({"access_token":"RT-for-web","token_type":"N_A"})"));
    ::testing::internal::CaptureStdout();
    // The client id holds a quote, a line break and a backslash. They are printed as \", \n and
    // \\, so the text after the break cannot pass for a line of its own.
    auto exchanged = await(client_->doExchangeRefreshToken("web\"app\nforged line\\", "T1", std::nullopt));
    // Fetched before the first ASSERT, since an early return would leave standard output captured.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(exchanged.value) << thrownDescription(exchanged.error);
    EXPECT_EQ(printed,
              "\"[doExchangeRefreshToken] Started for web\\\"app\\nforged line\\\\\"\n"
              "\"[doExchangeRefreshToken] Ended for web\\\"app\\nforged line\\\\\"\n");
}

TEST_F(OAuth2FlowTest, ExchangesTheRefreshTokenForAnotherClientAndKeepsTheRotatedOne) {
    secrets_.push_back("RT-for-web");
    client_->clientConfig.refreshToken = "RT-1";
    client_->clientConfig.accessToken = "AT-own";
    // In this answer access_token holds the refresh token made for the other client, and
    // refresh_token is this client's own, rotated one.
    routes_.queueToken("urn:ietf:params:oauth:grant-type:token-exchange",
                       Reply::json(R"({"access_token":"RT-for-web","refresh_token":"RT-2","token_type":"N_A",
                        "issued_token_type":"urn:ietf:params:oauth:token-type:refresh_token"})"));
    auto exchanged = await(client_->doExchangeRefreshToken("web-app", "T1", std::nullopt));
    ASSERT_TRUE(exchanged.value) << thrownDescription(exchanged.error);
    EXPECT_EQ(*exchanged.value, "RT-for-web");
    const auto requests = routes_.tokenRequests("urn:ietf:params:oauth:grant-type:token-exchange");
    ASSERT_EQ(requests.size(), 1U);
    // Compares the whole form, so an added or missing field fails the test. The subject is the
    // client's refresh token, and a refresh token is asked for.
    EXPECT_EQ(requests[0].form,
              (standins::service::FormPairs{
                  {"audience", "web-app"},
                  {"client_id", "cid"},
                  {"grant_type", "urn:ietf:params:oauth:grant-type:token-exchange"},
                  {"requested_token_type", "urn:ietf:params:oauth:token-type:refresh_token"},
                  {"subject_token", "RT-1"},
                  {"subject_token_type", "urn:ietf:params:oauth:token-type:refresh_token"}}));
    EXPECT_EQ(client_->clientConfig.refreshToken, "RT-2");
    // The exchanged token goes to the caller and must not replace the client's own access token.
    EXPECT_EQ(client_->clientConfig.accessToken, "AT-own");
    EXPECT_EQ(std::get<std::string>(storedTokens().at("refreshToken")), "RT-2");
    EXPECT_EQ(
        logger_->linesContaining("Did use refresh token for exchanging refresh token [trace=T1]").size(), 1U);

    // A numeric access_token is no exchanged token, though the answer's rotation has happened.
    routes_ = standins::service::SignInRoutes();
    routes_.install(server_);
    routes_.queueToken("urn:ietf:params:oauth:grant-type:token-exchange",
                       Reply::json(R"({"access_token":42,"refresh_token":"RT-3","token_type":"bearer"})"));
    // The call fails for want of a string in access_token, but the server has already replaced
    // RT-2, so RT-3 must be taken all the same.
    auto numeric = await(client_->doExchangeRefreshToken("web-app", "T2", std::nullopt));
    EXPECT_EQ(
        thrownDescription(numeric.error),
        "Exchange refresh token didn't return exchanged refresh token (response.access_token) [trace=T2]");
    EXPECT_EQ(logger_->linesContaining("Error exchanging refresh in [trace=T2] token: ").size(), 1U);
    EXPECT_EQ(client_->clientConfig.refreshToken, "RT-3");
    EXPECT_EQ(std::get<std::string>(storedTokens().at("refreshToken")), "RT-3")
        << "a rotated token is kept at once, or the next start would send a replaced one";

    // A failed status with a token body rotates nothing and drops the subject token.
    routes_ = standins::service::SignInRoutes();
    routes_.install(server_);
    routes_.queueToken(
        "urn:ietf:params:oauth:grant-type:token-exchange",
        Reply::json(R"({"access_token":"RT-x","refresh_token":"RT-4","token_type":"bearer"})", 502));
    auto failed = await(client_->doExchangeRefreshToken("web-app", "T3", std::nullopt));
    EXPECT_EQ(thrownDescription(failed.error), "Failed with status 502");
    // The token is dropped in memory while the keychain still has RT-3, the last one from a
    // successful answer.
    EXPECT_EQ(client_->clientConfig.refreshToken, std::nullopt);
    EXPECT_EQ(std::get<std::string>(storedTokens().at("refreshToken")), "RT-3")
        << "a failed status stores nothing";
}

TEST_F(OAuth2FlowTest, ExchangesTheAccessTokenForItsResources) {
    client_->clientConfig.accessToken = "AT-own";
    // Without a resource the call ends before a request is made; no answer is queued for it.
    auto none = await(client_->doExchangeAccessTokenForResource(std::nullopt));
    EXPECT_EQ(thrownCase(none.error), OAuth2Error::Case::noResourceURI);

    client_->clientConfig.resourceURIs = std::set<std::string>{"https://api.example.com/e/2"};
    client_->clientConfig.scope = "openid";
    routes_.queueToken("urn:ietf:params:oauth:grant-type:token-exchange",
                       Reply::json(R"({"access_token":"AT-scoped","token_type":"bearer","expires_in":60})"));
    auto exchanged = await(client_->doExchangeAccessTokenForResource(std::nullopt));
    ASSERT_TRUE(exchanged.value) << thrownDescription(exchanged.error);
    EXPECT_EQ(*exchanged.value, "AT-scoped");
    // Unlike the exchange for another client, this one replaces the client's own access token with
    // the result.
    EXPECT_EQ(client_->clientConfig.accessToken, "AT-scoped");
    // at(0) throws if no request was recorded, which fails the test at this point.
    const auto request = routes_.tokenRequests("urn:ietf:params:oauth:grant-type:token-exchange").at(0);
    EXPECT_EQ(request.field("resource"), "https://api.example.com/e/2");
    EXPECT_EQ(request.field("scope"), "openid");
    EXPECT_EQ(request.field("subject_token"), "AT-own");
    // Both the subject and the token asked for are access tokens here, so the refresh token takes
    // no part in the exchange.
    EXPECT_EQ(request.field("requested_token_type"), "urn:ietf:params:oauth:token-type:access_token");
    EXPECT_EQ(request.field("client_id"), "cid");

    // A failed status with a token body spends the subject token, the access token; the refresh token stays.
    client_->clientConfig.refreshToken = "RT-1";
    routes_ = standins::service::SignInRoutes();
    routes_.install(server_);
    routes_.queueToken("urn:ietf:params:oauth:grant-type:token-exchange",
                       Reply::json(R"({"access_token":"AT-x","token_type":"bearer"})", 502));
    // The subject token of this request is AT-scoped, the result of the exchange above.
    auto failed = await(client_->doExchangeAccessTokenForResource(std::nullopt));
    EXPECT_EQ(thrownDescription(failed.error), "Failed with status 502");
    EXPECT_EQ(client_->clientConfig.accessToken, std::nullopt);
    EXPECT_EQ(client_->clientConfig.refreshToken, "RT-1");
}

}  // namespace
}  // namespace tavit::addin::oauth2
