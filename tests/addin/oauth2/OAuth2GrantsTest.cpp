#include <gtest/gtest.h>

#include "SignInFixture.h"
#include "tavit/addin/oauth2/OAuth2ClientCredentials.h"
#include "tavit/addin/oauth2/OAuth2CodeGrant.h"
#include "tavit/addin/oauth2/OAuth2DynReg.h"
#include "tavit/addin/oauth2/OAuth2ImplicitGrant.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/http/Session.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::oauth2 {
namespace {

using testing::JSONValue;
using testing::kTokenAnswer;
using testing::Reply;

class OAuth2GrantsTest : public testing::SignInTest {
  protected:
    OAuth2GrantsTest() { secrets_.push_back("CODE-secret"); }

    // A client whose authorize step ran: it expects `redirect` back with its state.
    template <typename C>
    std::shared_ptr<C> authorizedClient(const std::string& redirect, OAuth2JSON overrides = {}) {
        auto client = makeClient<C>(std::move(overrides));
        client->context->redirectURL = redirect;
        state_ = client->context->state().value();
        return client;
    }

    std::string state_;
};

TEST_F(OAuth2GrantsTest, CodeGrantRedirectValidation) {
    routes_.queueToken("authorization_code", Reply::json(kTokenAnswer));
    struct Case {
        const char* name;
        std::string redirect;
        std::optional<OAuth2Error::Case> error;
    };
    const std::string query = "?code=CODE-secret&state=";
    const std::vector<Case> cases = {
        {"expected redirect", "http://127.0.0.1:9/callback" + query + "STATE", std::nullopt},
        {"out-of-band prefix", "urn:ietf:wg:oauth:2.0:oob:auto" + query + "STATE", std::nullopt},
        {"localhost on any port", "http://localhost:61234/any/path" + query + "STATE", std::nullopt},
        {"look-alike localhost", "http://localhost.evil.example/cb" + query + "STATE",
         OAuth2Error::Case::invalidRedirectURL},
        {"look-alike continuation", "http://127.0.0.1:9/callbackevil" + query + "STATE",
         OAuth2Error::Case::invalidRedirectURL},
        {"look-alike with user information", "http://me:PW-secret@127.0.0.1:9/callbackevil" + query + "STATE",
         OAuth2Error::Case::invalidRedirectURL},
        {"no query", "http://127.0.0.1:9/callback", OAuth2Error::Case::prerequisiteFailed},
        {"access_denied wins over a code", "http://127.0.0.1:9/callback?error=access_denied&code=CODE-secret",
         OAuth2Error::Case::accessDenied},
        {"no code", "http://127.0.0.1:9/callback?state=STATE", OAuth2Error::Case::responseError},
        {"wrong state", "http://127.0.0.1:9/callback" + query + "OTHER", OAuth2Error::Case::invalidState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = authorizedClient<OAuth2CodeGrant>("http://127.0.0.1:9/callback");
        std::string redirect = c.redirect;
        if (auto at = redirect.rfind("STATE"); at != std::string::npos) {
            redirect.replace(at, 5, state_);
        }
        const std::size_t before = routes_.tokenRequests("authorization_code").size();
        std::optional<OAuth2Error> reported;
        client->afterAuthorizeOrFail = [&](const OAuth2Result<OAuth2JSON>& ended) {
            reported = testing::failureOf(ended);
        };
        auto outcome = await(client->tokenFromRedirectURL(redirect));
        const std::size_t sent = routes_.tokenRequests("authorization_code").size() - before;
        if (c.error) {
            EXPECT_EQ(thrownCase(outcome.error), *c.error) << thrownDescription(outcome.error);
            EXPECT_EQ(thrownDescription(outcome.error).find("-secret"), std::string::npos);
            ASSERT_TRUE(reported);
            EXPECT_EQ(reported->kind(), *c.error);
            EXPECT_EQ(sent, 0U) << "no token request after a refused redirect";
        } else {
            ASSERT_TRUE(outcome.value) << thrownDescription(outcome.error);
            EXPECT_EQ(stringValue(*outcome.value, "access_token"), "AT-new");
            EXPECT_EQ(client->clientConfig.accessToken, "AT-new");
            EXPECT_EQ(sent, 1U);
        }
    }
    EXPECT_TRUE(logger_->linesContaining("CODE-secret").empty());
    EXPECT_TRUE(logger_->linesContaining("PW-secret").empty());
}

TEST_F(OAuth2GrantsTest, CodeGrantSendsTheVerifierOnlyWithPkceAndEveryResource) {
    routes_.queueToken("authorization_code", Reply::json(kTokenAnswer));
    for (const bool pkce : {false, true}) {
        SCOPED_TRACE(pkce ? "pkce" : "no pkce");
        auto client = makeClient<OAuth2CodeGrant>(
            {{"use_pkce", JSONValue::boolean(pkce)},
             {"resource_uris",
              JSONValue::array({JSONValue::string("https://r1/"), JSONValue::string("https://r2/")})}});
        const platform::url::Url authorize = client->authorizeURL(std::nullopt).value();
        EXPECT_EQ(authorize.string().find("code_challenge=") != std::string::npos, pkce);
        auto outcome = await(client->exchangeCodeForToken("CODE-secret"));
        ASSERT_TRUE(outcome.value) << thrownDescription(outcome.error);
        const auto sent = routes_.tokenRequests("authorization_code").back();
        EXPECT_EQ(sent.field("code"), "CODE-secret");
        EXPECT_EQ(sent.field("redirect_uri"), "http://127.0.0.1:9/callback");
        EXPECT_EQ(sent.fields("resource"), (std::vector<std::string>{"https://r1/", "https://r2/"}));
        if (pkce) {
            ASSERT_TRUE(client->context->codeVerifier());
            EXPECT_EQ(sent.field("code_verifier"), *client->context->codeVerifier());
            secrets_.push_back(*client->context->codeVerifier());
        } else {
            EXPECT_FALSE(sent.hasField("code_verifier"));
        }
    }
}

TEST_F(OAuth2GrantsTest, ClientCredentialsAcceptAnEmptySecretAndRefuseAMissingOne) {
    routes_.queueToken("client_credentials", Reply::json(kTokenAnswer));
    auto empty = makeClient<OAuth2ClientCredentials>(
        {{"client_secret", JSONValue::string("")}, {"scope", JSONValue::string("read")}});
    auto sent = await(empty->obtainAccessToken(std::map<std::string, std::string>{{"extra", "1"}}));
    ASSERT_TRUE(sent.value) << thrownDescription(sent.error);
    ASSERT_EQ(routes_.tokenRequests("client_credentials").size(), 1U);
    const auto request = routes_.tokenRequests("client_credentials").back();
    EXPECT_EQ(request.field("scope"), "read");
    EXPECT_EQ(request.field("extra"), "1");

    auto missing = makeClient<OAuth2ClientCredentials>();
    std::optional<OAuth2Error> reported;
    missing->afterAuthorizeOrFail = [&](const OAuth2Result<OAuth2JSON>& ended) {
        reported = testing::failureOf(ended);
    };
    // The grant reports its failure only through the callback; authorize comes back with no answer at
    // all, which its caller can tell from the empty answer of a token that was kept.
    auto refused = await(missing->authorize());
    ASSERT_TRUE(refused.value) << thrownDescription(refused.error);
    EXPECT_FALSE(*refused.value);
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->kind(), OAuth2Error::Case::noClientSecret);
    EXPECT_EQ(routes_.tokenRequests("client_credentials").size(), 1U) << "nothing sent without a secret";

    empty->clientConfig.accessTokenExpiry = std::chrono::system_clock::now() + std::chrono::hours(1);
    auto kept = await(empty->authorize());
    ASSERT_TRUE(kept.value && *kept.value) << thrownDescription(kept.error);
    EXPECT_TRUE((*kept.value)->empty());
    EXPECT_EQ(routes_.tokenRequests("client_credentials").size(), 1U);
}

TEST_F(OAuth2GrantsTest, ImplicitGrantsReadTheFragmentOrTheQuery) {
    struct Case {
        const char* name;
        bool queryVariant;
        std::string separator;
        std::optional<OAuth2Error::Case> error;
    };
    const std::vector<Case> cases = {
        {"fragment", false, "#", std::nullopt},
        {"query to the fragment grant", false, "?", OAuth2Error::Case::invalidRedirectURL},
        {"query variant", true, "?", std::nullopt},
        {"empty fragment", false, "#!", OAuth2Error::Case::invalidRedirectURL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = c.queryVariant ? std::static_pointer_cast<OAuth2ImplicitGrant>(
                                           authorizedClient<OAuth2ImplicitGrantWithQueryParams>("x:/cb"))
                                     : authorizedClient<OAuth2ImplicitGrant>("x:/cb");
        const std::string answer =
            c.separator == "#!"
                ? std::string("#")
                : c.separator + "access_token=AT-new&token_type=bearer&state=" + state_ + "&extra=a%26b%2Bc";
        auto outcome = await(client->tokenFromRedirectURL("http://127.0.0.1:9/callback" + answer));
        if (c.error) {
            EXPECT_EQ(thrownCase(outcome.error), *c.error);
            EXPECT_FALSE(client->clientConfig.accessToken);
        } else {
            ASSERT_TRUE(outcome.value) << thrownDescription(outcome.error);
            EXPECT_EQ(client->clientConfig.accessToken, "AT-new");
            EXPECT_EQ(stringValue(*outcome.value, "extra"), "a&b+c");
        }
    }
    auto denied = authorizedClient<OAuth2ImplicitGrant>("x:/cb");
    auto outcome = await(denied->tokenFromRedirectURL("http://127.0.0.1:9/callback#error=access_denied"));
    EXPECT_EQ(thrownCase(outcome.error), OAuth2Error::Case::accessDenied);
}

TEST_F(OAuth2GrantsTest, RegistrationBodyAndWhatTheAnswerSets) {
    secrets_.push_back("issued-secret");
    routes_.queueRegistration(
        Reply::json(R"({"client_id":"new-id","client_secret":"issued-secret","client_secret_expires_at":0,)"
                    R"("token_endpoint_auth_method":"client_secret_post"})",
                    201));
    auto client =
        makeClient<OAuth2CodeGrant>({{"client_id", JSONValue::null()},
                                     {"registration_uri", JSONValue::string(server_.url("/oauth2/register"))},
                                     {"client_name", JSONValue::string("Tavit")},
                                     {"scope", JSONValue::string("openid")}});
    client->clientConfig.clientId.reset();
    OAuth2DynReg registrar;
    auto answer = await(registrar.registerClient(client));
    ASSERT_TRUE(answer.value) << thrownDescription(answer.error);
    ASSERT_EQ(routes_.registrationRequests().size(), 1U);
    const auto request = routes_.registrationRequests().front().request;
    EXPECT_EQ(request.headers.find("Content-Type")->second, "application/json; charset=utf-8");
    const auto sent = nlohmann::json::parse(request.body);
    EXPECT_EQ(sent["client_name"], "Tavit");
    EXPECT_EQ(sent["scope"], "openid");
    EXPECT_EQ(sent["redirect_uris"], nlohmann::json::array({"http://127.0.0.1:9/callback"}));
    EXPECT_EQ(sent["grant_types"], nlohmann::json::array({"authorization_code", "refresh_token"}));
    EXPECT_EQ(sent["response_types"], nlohmann::json::array({"code"}));
    EXPECT_EQ(sent["token_endpoint_auth_method"], "none");
    EXPECT_FALSE(sent.contains("logo_uri"));
    EXPECT_EQ(client->clientConfig.clientId, "new-id");
    EXPECT_EQ(client->clientConfig.clientSecret, "issued-secret");
    EXPECT_EQ(client->clientConfig.endpointAuthMethod, OAuth2EndpointAuthMethod::clientSecretPost);

    auto credentials = makeClient<OAuth2ClientCredentials>();
    registrar.allowRefreshTokens = false;
    const OAuth2JSON minimal = registrar.registrationBody(*credentials);
    EXPECT_EQ(minimal.size(), 3U) << "client_name absent: redirect_uris, grant_types, auth method";
    EXPECT_EQ(minimal.count("response_types"), 0U);
    EXPECT_EQ(minimal.at("grant_types"), JSONValue::array({JSONValue::string("client_credentials")}));
}

TEST_F(OAuth2GrantsTest, AFailedCodeExchangeIsReportedOnce) {
    routes_.queueToken("authorization_code",
                       Reply::json(R"({"error":"invalid_grant","error_description":"code spent"})", 400));
    auto client = authorizedClient<OAuth2CodeGrant>("http://127.0.0.1:9/callback");
    std::vector<std::optional<OAuth2Error>> reported;
    client->afterAuthorizeOrFail = [&](const OAuth2Result<OAuth2JSON>& ended) {
        reported.push_back(testing::failureOf(ended));
    };
    auto outcome =
        await(client->tokenFromRedirectURL("http://127.0.0.1:9/callback?code=CODE-secret&state=" + state_));
    EXPECT_EQ(thrownCase(outcome.error), OAuth2Error::Case::invalidGrant);
    ASSERT_EQ(reported.size(), 1U);
    EXPECT_EQ(reported[0]->description(), "code spent");
}

TEST_F(OAuth2GrantsTest, AnErrorAnswerIsReadWholeAtTheLengthsAServerSends) {
    // An invalid_grant whose description takes the answer a few hundred bytes past the 4 KiB other error
    // answers are cut at, which was read as unparsable JSON, and one at the most a token request reads.
    const std::size_t descriptions[] = {5'000, OAuth2AuthRequest::kLongestErrorAnswer - 64};
    for (const std::size_t bytes : descriptions) {
        routes_.queueToken(
            "authorization_code",
            Reply::json(R"({"error":"invalid_grant","error_description":")" + std::string(bytes, 'd') + "\"}",
                        400));
    }
    for (const std::size_t bytes : descriptions) {
        SCOPED_TRACE(bytes);
        auto client = authorizedClient<OAuth2CodeGrant>("http://127.0.0.1:9/callback");
        auto outcome = await(
            client->tokenFromRedirectURL("http://127.0.0.1:9/callback?code=CODE-secret&state=" + state_));
        ASSERT_EQ(thrownCase(outcome.error), OAuth2Error::Case::invalidGrant)
            << thrownDescription(outcome.error);
        EXPECT_EQ(asOAuth2Error(outcome.error).message().value_or("").size(), bytes);
        // The error's text quotes a few hundred bytes of it.
        EXPECT_LE(thrownDescription(outcome.error).size(), 320u);
    }
}

// An application page's link, as the browser follows it: the address with its HTML escapes undone.
std::string nextLink(const std::string& page) {
    const std::string marker = "id=\"next\" href=\"";
    const std::size_t start = page.find(marker);
    if (start == std::string::npos) {
        return {};
    }
    std::string link =
        page.substr(start + marker.size(), page.find('"', start + marker.size()) - start - marker.size());
    for (const std::string_view entity : {"&#x26;", "&amp;"}) {
        for (std::size_t at = link.find(entity); at != std::string::npos; at = link.find(entity, at + 1)) {
            link.replace(at, entity.size(), "&");
        }
    }
    return link;
}

TEST_F(OAuth2GrantsTest, AuthorizeRegistersAClientWithoutAnIdentifierAndSignsIn) {
    standins::service::SignInAuthority& authority = routes_.serveAsAuthority();
    auto client =
        makeClient<OAuth2CodeGrant>({{"client_id", JSONValue::null()},
                                     {"registration_uri", JSONValue::string(server_.url("/oauth2/register"))},
                                     {"client_name", JSONValue::string("Tavit")},
                                     {"use_pkce", JSONValue::boolean(true)},
                                     {"scope", JSONValue::string("openid offline_access")}});
    client->clientConfig.clientId.reset();
    testing::Outcome<std::optional<OAuth2JSON>> authorizing;
    scope_.spawn(loop_, testing::capture(client->authorize(), &authorizing));
    tavit::testing::waitUntil(
        loop_, [&] { return !workspace_->opened().empty() || authorizing.done; },
        "the browser to open or the authorization to end");
    ASSERT_FALSE(authorizing.done) << thrownDescription(authorizing.error);

    // The library's own registrar registered the client; the issued identifier is in the authorize page's
    // address, and the registration access token in no log line.
    ASSERT_EQ(routes_.registrationRequests().size(), 1U);
    ASSERT_TRUE(client->clientConfig.clientId);
    EXPECT_TRUE(authority.knowsClient(*client->clientConfig.clientId));
    EXPECT_NE(workspace_->opened().back().find("client_id=" + *client->clientConfig.clientId),
              std::string::npos);
    const auto registered = logger_->linesContaining("Did register with client-id");
    ASSERT_EQ(registered.size(), 1U);
    EXPECT_NE(registered[0].find("\"registration_access_token\":\"<redacted>\""), std::string::npos);

    // The user signs in in the browser, which comes back to the redirect with the code and the state.
    platform::http::SessionConfiguration browser;
    browser.trust = platform::http::TlsTrust::only(authority_.certificatePem());
    const platform::http::Session session(io_, browser);
    auto page = await(session.send(platform::http::Request::get(workspace_->opened().back())));
    ASSERT_TRUE(page.value) << thrownDescription(page.error);
    const std::string redirect = nextLink(page.value->body);
    ASSERT_TRUE(redirect.starts_with("http://127.0.0.1:9/callback?code=")) << page.value->body;
    auto handled = await(testing::completing(client->handleRedirectURL(redirect)));
    ASSERT_TRUE(handled.value) << thrownDescription(handled.error);
    tavit::testing::waitUntil(loop_, [&] { return authorizing.done; });
    ASSERT_TRUE(authorizing.value && *authorizing.value) << thrownDescription(authorizing.error);
    EXPECT_TRUE(authority.accessTokenGrants(client->clientConfig.accessToken.value_or("")));
    EXPECT_EQ(authority.liveRefreshTokenClient(client->clientConfig.refreshToken.value_or("")),
              client->clientConfig.clientId);
    const auto issued = authority.issuedSecrets();
    secrets_.insert(secrets_.end(), issued.begin(), issued.end());
}

TEST_F(OAuth2GrantsTest, ARegistrationAnsweredWith400OrMoreTakesNothingOver) {
    struct Case {
        const char* name;
        Reply reply;
        OAuth2Error::Case error;
        std::string description;
    };
    const std::vector<Case> cases = {
        // A server's refusal names its reason: the error carries it.
        {"refusal", Reply::json(R"({"error":"invalid_redirect_uri","error_description":"not https"})", 400),
         OAuth2Error::Case::responseError, "not https"},
        // An answer without an error field is returned: the client stays without an identifier and no
        // authorize page opens.
        {"no error field", Reply::json(R"({"client_id":"not-taken"})", 500), OAuth2Error::Case::noClientId,
         "No client id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        routes_ = standins::service::SignInRoutes();
        routes_.install(server_);
        routes_.queueRegistration(c.reply);
        auto client = makeClient<OAuth2CodeGrant>(
            {{"client_id", JSONValue::null()},
             {"registration_uri", JSONValue::string(server_.url("/oauth2/register"))}});
        client->clientConfig.clientId.reset();
        auto outcome = await(client->authorize());
        EXPECT_EQ(thrownCase(outcome.error), c.error);
        if (c.error == OAuth2Error::Case::responseError) {
            EXPECT_EQ(thrownDescription(outcome.error), c.description);
        }
        EXPECT_EQ(routes_.registrationRequests().size(), 1U);
        EXPECT_FALSE(client->clientConfig.clientId);
        EXPECT_TRUE(workspace_->opened().empty());
    }
}

}  // namespace
}  // namespace tavit::addin::oauth2
