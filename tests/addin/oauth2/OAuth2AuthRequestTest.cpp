/*
 * Checks how a described OAuth2 request becomes a URL or an HTTP request. The first tests cover
 * the parameters alone: form encoding, order, empty values and removal. The later ones put them
 * into a GET's query or a POST's body and add what the client configuration brings:
 * authentication, headers and extra parameters. Expected values are whole strings, so a change of
 * parameter order or of one escape fails a test. Results are either a value or an error, and the
 * refusals are compared by their error.
 */
#include "tavit/addin/oauth2/OAuth2AuthRequest.h"

#include <gtest/gtest.h>

#include "OAuth2TestSupport.h"
#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/addin/oauth2/OAuth2Requestable.h"

namespace tavit::addin::oauth2 {
namespace {

using common::JSONValue;

// Dereferences the parse result unchecked, so it is only for literals that are known to parse.
platform::url::Url url(std::string_view text) {
    return *platform::url::Url::parse(text);
}

// A nullopt leaves the setting out, while an empty string is stored as such. The authentication
// rows below depend on that difference.
OAuth2ClientConfig client(std::optional<std::string> id, std::optional<std::string> secret,
                          bool secretInBody = false) {
    OAuth2JSON settings{{"secret_in_body", JSONValue::boolean(secretInBody)}};
    if (id) {
        settings.emplace("client_id", JSONValue::string(*id));
    }
    if (secret) {
        settings.emplace("client_secret", JSONValue::string(*secret));
    }
    return OAuth2ClientConfig(settings);
}

class OAuth2AuthRequestTest : public testing::OAuth2Test {};

// Covers the parameter set by itself: how one value is escaped, then how several are stored,
// ordered and removed.
TEST_F(OAuth2AuthRequestTest, FormEncodesValuesKeepingLettersOfAnyScript) {
    struct Row {
        const char* value;
        const char* encoded;
    };
    // The rules are those of HTML forms: a blank becomes a plus, `*-._` stay and `~` is escaped.
    // Letters and digits outside ASCII stay raw at this stage. The last row is a lone byte that is
    // not valid UTF-8: its value is lost but its key stays, as "k=".
    const Row rows[] = {
        {"read write", "read+write"},
        {"a/b:c", "a%2Fb%3Ac"},
        {"~!", "%7E%21"},
        {"*-._", "*-._"},
        {"é", "é"},
        {"Привет", "Привет"},
        {"٣", "٣"},
        {"a+b&c=d", "a%2Bb%26c%3Dd"},
        {"\xff", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(OAuth2RequestParams::formEncodedQueryStringFor({{"k", row.value}}),
                  std::string(row.encoded).empty() ? "k=" : std::string("k=") + row.encoded);
    }
    OAuth2RequestParams params;
    params.set("grant_type", "password");
    params.set("empty", "");
    // Given out of order on purpose: the values come back sorted, so reading the key gives "a" and
    // the query has multi=a before multi=b.
    params.setMultiple("multi", {"b", "a"});
    params.set("scope", "read write");
    EXPECT_EQ(params.count(), 4U);
    // An empty value reads as absent and is left out of the query string.
    EXPECT_FALSE(params["empty"]);
    EXPECT_EQ(params["multi"], "a");
    EXPECT_EQ(params.percentEncodedQueryString(), "grant_type=password&multi=a&multi=b&scope=read+write");
    EXPECT_EQ(params.removeValues("multi"), (std::vector<std::string>{"a", "b"}));
    // Setting nullopt removes the key.
    params.set("scope", std::nullopt);
    EXPECT_EQ(params.percentEncodedQueryString(), "grant_type=password");

    OAuth2RequestParams none;
    EXPECT_TRUE(none.removeValues("x").empty());
    EXPECT_FALSE(none.params);
    EXPECT_FALSE(none.utf8EncodedData());
    EXPECT_EQ(none.percentEncodedQueryString(), "");
}

// The raw letters that form encoding keeps have to be escaped as UTF-8 bytes in a URL: ë is the
// bytes C3 AB and so becomes %C3%AB. Reading the query back must give the first text again.
TEST_F(OAuth2AuthRequestTest, AGetCarriesLettersOfAnyScriptEscapedInItsURL) {
    OAuth2AuthRequest request(*platform::url::Url::parse("https://auth.example.com/authorize"),
                              OAuth2HTTPMethod::GET);
    request.params.set("login_hint", "Zoë Привет");
    const platform::url::Url url = request.asURL().value();
    EXPECT_EQ(url.query(), "login_hint=Zo%C3%AB+%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82");
    EXPECT_EQ(OAuth2Requestable::params(*url.query()).at("login_hint"), "Zoë Привет");
}

// The scheme is compared exactly, so upper-case HTTPS is refused as well, and a loopback address
// is no exception.
TEST_F(OAuth2AuthRequestTest, OnlyHttpsAsWrittenIsAccepted) {
    for (const char* text : {"http://127.0.0.1/token", "HTTPS://auth.example.com/token", "myapp:/callback"}) {
        for (const auto method : {OAuth2HTTPMethod::GET, OAuth2HTTPMethod::POST}) {
            SCOPED_TRACE(text);
            const OAuth2AuthRequest request(url(text), method);
            const OAuth2Result<platform::http::Request> refused =
                request.asURLRequest(client("id", std::nullopt), OAuth2Log(logger_));
            ASSERT_FALSE(refused) << "accepted";
            EXPECT_EQ(refused.error(), OAuth2Error::of(OAuth2Error::Case::notUsingTLS));
        }
    }
}

TEST_F(OAuth2AuthRequestTest, AGetCarriesItsParametersAsTheQuery) {
    OAuth2AuthRequest get(url("https://auth.example.com/authorize?old=1"), OAuth2HTTPMethod::GET);
    // Without parameters the URL keeps the query it came with; once one is set, the old query is
    // replaced and not extended.
    EXPECT_EQ(get.asURL().value().string(), "https://auth.example.com/authorize?old=1");
    get.params.set("a", "x y");
    EXPECT_EQ(get.asURL().value().string(), "https://auth.example.com/authorize?a=x+y");
    get.params.set("a", "");
    // The key is still set but its value is empty, so the old query is replaced by an empty one
    // and the bare question mark stays.
    EXPECT_EQ(get.asURL().value().string(), "https://auth.example.com/authorize?");
    // Values are escaped but keys are not, so a blank in a key makes building the URL fail.
    get.params.set("bad key", "v");
    const OAuth2Result<platform::url::Url> blank = get.asURL();
    ASSERT_FALSE(blank) << "a key with a blank made a URL";
    EXPECT_EQ(blank.error().kind(), OAuth2Error::Case::invalidURLComponents);
    get.params.set("bad key", std::nullopt);
    const platform::http::Request request =
        get.asURLRequest(client(std::nullopt, std::nullopt), OAuth2Log(logger_)).value();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.body, "");
}

// Each row sends the same grant with another client configuration and checks where the credentials
// end up.
TEST_F(OAuth2AuthRequestTest, TheClientAuthenticatesWithBasicOrInTheBodyOnlyWithIdAndSecret) {
    secrets_ = {"s:cr%t"};
    struct Row {
        const char* name;
        OAuth2ClientConfig config;
        std::optional<std::string> authorization;
        std::string body;
    };
    // Id and secret are form-encoded before they are joined and put into base64: "my id" and
    // "s:cr%t" give "my+id:s%3Acr%25t", so a colon in the secret cannot be taken for the
    // separator. An empty id counts as no id and turns authentication off, whereas an empty secret
    // still authenticates, as "my+id:".
    const Row rows[] = {
        {"basic", client("my id", "s:cr%t"), "Basic bXkraWQ6cyUzQWNyJTI1dA==", "grant_type=x"},
        {"in the body", client("my id", "s:cr%t", true), std::nullopt,
         "client_id=my+id&client_secret=s%3Acr%25t&grant_type=x"},
        {"no secret", client("my id", std::nullopt), std::nullopt, "client_id=grants&grant_type=x"},
        {"empty id", client("", "s:cr%t"), std::nullopt, "client_id=grants&grant_type=x"},
        {"empty secret", client("my id", ""), "Basic bXkraWQ6", "grant_type=x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OAuth2AuthRequest post(url("https://auth.example.com/token"), OAuth2HTTPMethod::POST);
        post.params.set("grant_type", "x");
        // The grant's own client_id shows which one wins: it is replaced in the body, dropped when
        // the header carries the id, and kept when the client does not authenticate.
        post.params.set("client_id", "grants");
        const platform::http::Request request = post.asURLRequest(row.config, OAuth2Log(logger_)).value();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.headers.get("Authorization"), row.authorization);
        EXPECT_EQ(request.body, row.body);
        EXPECT_EQ(request.headers.get("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
        EXPECT_EQ(request.headers.get("Accept"), "application/json");
        EXPECT_EQ(request.timeout, std::chrono::seconds(60));
        EXPECT_EQ(post.params["client_id"], "grants");  // the description itself is left as it was
    }
    // Two rows use the header, "basic" and "empty secret"; one uses the body.
    EXPECT_EQ(
        logger_->linesContaining("Adding “Authorization” header as “Basic client-key:client-secret”").size(),
        2U);
    EXPECT_EQ(logger_->linesContaining("Adding “client_id” and “client_secret” to request body").size(), 1U);
}

// Three layers meet here. A configured header replaces the default Accept, a header set on the
// request replaces the configured one, and configured parameters replace those of the grant.
TEST_F(OAuth2AuthRequestTest, RequestHeadersWinOverConfiguredOnesAndConfiguredParametersOverTheGrants) {
    OAuth2ClientConfig config(OAuth2JSON{
        {"client_id", JSONValue::string("id")},
        {"client_secret", JSONValue::string("S3cr3t")},
        {"headers", JSONValue::object({{"Accept", JSONValue::string("text/plain")},
                                       {"X-Both", JSONValue::string("configured")}})},
        {"parameters", JSONValue::object({{"scope", JSONValue::string("x")},
                                          {"client_id", JSONValue::string("configured-id")}})},
    });
    secrets_ = {"S3cr3t"};
    OAuth2AuthRequest post(url("https://auth.example.com/token"), OAuth2HTTPMethod::POST);
    post.contentType = OAuth2HTTPContentType::json;
    post.params.set("scope", "grant's");
    // Another letter case than the configured "X-Both": header names are matched without regard to
    // case, so the two make one header and the count below stays at four.
    post.setHeader("x-both", "request");
    const platform::http::Request request = post.asURLRequest(config, OAuth2Log(logger_)).value();
    EXPECT_EQ(request.headers.get("Accept"), "text/plain");
    EXPECT_EQ(request.headers.get("X-Both"), "request");
    EXPECT_EQ(request.headers.size(), 4U);  // Content-Type, Accept, Authorization, X-Both
    EXPECT_EQ(request.headers.get("Content-Type"), "application/json");
    // The body stays form-encoded although the content type says JSON. The client_id in it comes
    // from the configured parameters, since the client's own id went into the Authorization
    // header.
    EXPECT_EQ(request.body, "client_id=configured-id&scope=x");
    EXPECT_EQ(logger_->linesContaining("Overriding “Accept” header").size(), 1U);
    EXPECT_EQ(logger_->linesContaining("Adding custom “x-both” header").size(), 1U);

    OAuth2AuthRequest bare(url("https://auth.example.com/token"), OAuth2HTTPMethod::POST);
    EXPECT_EQ(bare.asURLRequest(client(std::nullopt, std::nullopt), OAuth2Log(logger_)).value().body, "");
}

}  // namespace
}  // namespace tavit::addin::oauth2
