/*
 * Pins down how a client configuration is filled from JSON settings, changed by a token answer,
 * and saved to and restored from storable items. Settings pass through the constructor, which
 * takes a value of the wrong type for an absent one instead of failing. Answers go through
 * updateFromResponse, which keeps earlier tokens but works out the expiry afresh. The storable
 * items come in two sets, credentials and tokens, and restoring reports what it found as messages
 * whose exact text is checked here. Expiry tests read the system clock, so they compare against a
 * range or a date well away from now.
 */
#include "tavit/addin/oauth2/OAuth2ClientConfig.h"

#include <gtest/gtest.h>

namespace tavit::addin::oauth2 {
namespace {

using common::JSONValue;
using namespace std::chrono_literals;

JSONValue text(std::string value) {
    return JSONValue::string(std::move(value));
}
// Builds a JSON array of strings; an empty list gives an empty array, which the settings treat
// differently from a missing key.
JSONValue texts(std::vector<std::string> values) {
    JSONValue::Array array;
    for (auto& value : values) {
        array.push_back(text(std::move(value)));
    }
    return JSONValue::array(std::move(array));
}

TEST(OAuth2ClientConfigTest, EmptySettingsGiveTheDefaults) {
    const OAuth2ClientConfig config({});
    // The authorize URL is not optional, so without a usable setting it holds a placeholder on
    // localhost rather than nothing.
    EXPECT_EQ(config.authorizeURL.string(), OAuth2ClientConfig::kPlaceholderAuthorizeURL);
    EXPECT_EQ(config.authorizeURL.components().host, "localhost");
    // These members are optionals, so the test is for presence: an empty string would count as set
    // and fail here.
    EXPECT_FALSE(config.clientId || config.clientSecret || config.tokenURL || config.scope ||
                 config.redirect || config.redirectURLs || config.resourceURIs || config.authHeaders ||
                 config.customParameters);
    EXPECT_TRUE(config.accessTokenAssumeUnexpired);
    EXPECT_TRUE(config.refreshTokenRotationIsEnabled);
    EXPECT_FALSE(config.secretInBody);
    EXPECT_FALSE(config.useProofKeyForCodeExchange);
    EXPECT_EQ(config.endpointAuthMethod, OAuth2EndpointAuthMethod::none);
}

TEST(OAuth2ClientConfigTest, ReadsEachKeyOfItsTypeAndTakesOtherTypesForAbsent) {
    // Every value here has the type its key expects. The Booleans are set to the opposite of their
    // defaults, so a key that was ignored would show.
    const OAuth2ClientConfig typed({
        {"client_id", text("abc")},
        {"client_secret", text("")},
        {"authorize_uri", text("https://auth.example.com/oauth2/authorize")},
        {"token_uri", text("https://auth.example.com/oauth2/token")},
        {"device_authorize_uri", text("https://auth.example.com/oauth2/device/code")},
        {"resource_uris", texts({"https://a/", "https://b/", "https://a/"})},
        {"scope", text("openid offline_access")},
        {"redirect_uris", texts({"myapp:/callback", "urn:ietf:wg:oauth:2.0:oob"})},
        {"headers", JSONValue::object({{"X-Client", text("tavit")}})},
        {"parameters", JSONValue::object({{"prompt", text("login")}})},
        {"token_assume_unexpired", JSONValue::boolean(false)},
        {"use_pkce", JSONValue::boolean(true)},
        {"refresh_token_rotation", JSONValue::boolean(false)},
        {"custom_user_agent", text("Agent/1")},
    });
    EXPECT_EQ(typed.clientId, "abc");
    EXPECT_EQ(typed.clientSecret, "");
    // The method follows from the secret being present, not from its length: "" still selects
    // clientSecretBasic, while no secret at all gives none.
    EXPECT_EQ(typed.endpointAuthMethod, OAuth2EndpointAuthMethod::clientSecretBasic);
    EXPECT_EQ(typed.authorizeURL.string(), "https://auth.example.com/oauth2/authorize");
    EXPECT_EQ(typed.tokenURL->string(), "https://auth.example.com/oauth2/token");
    EXPECT_EQ(typed.deviceAuthorizeURL->string(), "https://auth.example.com/oauth2/device/code");
    EXPECT_EQ(typed.resourceURIs, (std::set<std::string>{"https://a/", "https://b/"}));
    EXPECT_EQ(typed.redirectURLs, (std::vector<std::string>{"myapp:/callback", "urn:ietf:wg:oauth:2.0:oob"}));
    // The redirect in use is the first entry of the list, which is why the order of redirect_uris
    // matters.
    EXPECT_EQ(typed.redirect, "myapp:/callback");
    EXPECT_EQ(typed.authHeaders, (std::map<std::string, std::string>{{"X-Client", "tavit"}}));
    EXPECT_EQ(typed.customParameters, (std::map<std::string, std::string>{{"prompt", "login"}}));
    EXPECT_FALSE(typed.accessTokenAssumeUnexpired);
    EXPECT_TRUE(typed.useProofKeyForCodeExchange);
    EXPECT_FALSE(typed.refreshTokenRotationIsEnabled);
    EXPECT_EQ(typed.customUserAgent, "Agent/1");

    const OAuth2ClientConfig mistyped({
        {"client_id", JSONValue::integer(42)},
        {"client_secret", JSONValue::boolean(true)},
        {"authorize_uri", text("not a url")},
        {"token_uri", text("https://exa mple.com/token")},
        {"resource_uris", JSONValue::array({text("https://a/"), JSONValue::integer(1)})},
        {"scope", texts({"openid"})},
        {"redirect_uris", text("myapp:/callback")},
        {"headers", JSONValue::object({{"X-Count", JSONValue::integer(1)}})},
        {"secret_in_body", text("true")},
        {"token_assume_unexpired", JSONValue::integer(0)},
        {"refresh_token_rotation", JSONValue::null()},
    });
    EXPECT_FALSE(mistyped.clientId || mistyped.clientSecret || mistyped.tokenURL || mistyped.resourceURIs ||
                 mistyped.scope || mistyped.redirectURLs || mistyped.authHeaders);
    // An unreadable authorize URL falls back to the placeholder, whereas an unreadable token URL
    // is simply absent.
    EXPECT_EQ(mistyped.authorizeURL.string(), OAuth2ClientConfig::kPlaceholderAuthorizeURL);
    // Nothing is converted to a Boolean: the text "true" does not switch secretInBody on, and the
    // integer 0 below does not switch the assumption about unexpired tokens off.
    EXPECT_FALSE(mistyped.secretInBody);
    EXPECT_TRUE(mistyped.accessTokenAssumeUnexpired);
    EXPECT_TRUE(mistyped.refreshTokenRotationIsEnabled);
    EXPECT_EQ(mistyped.endpointAuthMethod, OAuth2EndpointAuthMethod::none);

    const OAuth2ClientConfig postWithoutSecret({{"secret_in_body", JSONValue::boolean(true)}});
    // Asking for the secret in the body selects clientSecretPost even when there is no secret.
    EXPECT_EQ(postWithoutSecret.endpointAuthMethod, OAuth2EndpointAuthMethod::clientSecretPost);
    const OAuth2ClientConfig noRedirects({{"redirect_uris", texts({})}});
    // An empty array is kept as an empty list, unlike a missing key, which leaves the optional
    // unset. There is then no first entry to use as redirect.
    EXPECT_EQ(noRedirects.redirectURLs, std::vector<std::string>{});
    EXPECT_FALSE(noRedirects.redirect);
}

TEST(OAuth2ClientConfigTest, ExpiresInGivesTheExpiryByItsType) {
    struct Row {
        const char* name;
        std::optional<JSONValue> expiresIn;
        // How far ahead of the moment of the update the expiry must lie; 0s means the token counts
        // as expired straight away.
        std::optional<std::chrono::seconds> ahead;  // none: no expiry
    };
    // Numbers and purely numeric text give that many seconds. Other text, including "3600" with a
    // blank on either side, gives an expiry of now, so a garbled lifetime is not mistaken for an
    // unlimited one. A Boolean or a missing value gives no expiry.
    const Row rows[] = {
        {"number 3600", JSONValue::integer(3600), 3600s},
        {"number 3600.0", JSONValue::floating(3600.0), 3600s},
        {"text 3600", text("3600"), 3600s},
        {"text with a leading blank", text(" 3600"), 0s},
        {"text with a trailing blank", text("3600 "), 0s},
        {"text that is no number", text("abc"), 0s},
        {"text that is not finite", text("inf"), 0s},
        {"Boolean", JSONValue::boolean(true), std::nullopt},
        {"absent", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OAuth2ClientConfig config({});
        config.accessToken = "old";
        // An old expiry far in the future shows that it is replaced or cleared in each row and
        // does not survive beside the new token.
        config.accessTokenExpiry = std::chrono::system_clock::now() + 99h;
        config.refreshToken = "refresh-old";
        OAuth2JSON answer{{"access_token", text("new")}};
        if (row.expiresIn) {
            answer.emplace("expires_in", *row.expiresIn);
        }
        // The update reads the clock itself, so its reading lies between these two. For 3600 the
        // expiry must fall from before + 3600s to after + 3600s.
        const auto before = std::chrono::system_clock::now();
        config.updateFromResponse(answer);
        const auto after = std::chrono::system_clock::now();
        EXPECT_EQ(config.accessToken, "new");
        // The answer carries no refresh token, so the earlier one stays usable.
        EXPECT_EQ(config.refreshToken, "refresh-old");
        // Asserted rather than expected, because the lines below dereference the expiry.
        ASSERT_EQ(config.accessTokenExpiry.has_value(), row.ahead.has_value());
        if (row.ahead) {
            EXPECT_GE(*config.accessTokenExpiry, before + *row.ahead);
            EXPECT_LE(*config.accessTokenExpiry, after + *row.ahead);
        }
    }
}

TEST(OAuth2ClientConfigTest, AnAnswerWithoutTokensKeepsTheEarlierOnes) {
    OAuth2ClientConfig config({});
    config.updateFromResponse({{"access_token", text("a1")},
                               {"id_token", text("i1")},
                               {"refresh_token", text("r1")},
                               {"expires_in", JSONValue::integer(60)}});
    // An access token that is not text is ignored, so "a1" stays, as do the other two tokens the
    // answer leaves out.
    config.updateFromResponse({{"access_token", JSONValue::integer(5)}});
    EXPECT_EQ(config.accessToken, "a1");
    EXPECT_EQ(config.idToken, "i1");
    EXPECT_EQ(config.refreshToken, "r1");
    // The expiry is not kept like the tokens: this answer has no expires_in, so the 60 seconds
    // from the first one are dropped.
    EXPECT_FALSE(config.accessTokenExpiry);
    config.forgetTokens();
    EXPECT_FALSE(config.accessToken || config.idToken || config.refreshToken);
}

TEST(OAuth2ClientConfigTest, StorableItemsRestoreTheStateTheyWereMadeFrom) {
    OAuth2ClientConfig stored({{"client_id", text("cid")},
                               {"client_secret", text("")},
                               {"secret_in_body", JSONValue::boolean(true)}});
    stored.updateFromResponse({{"access_token", text("a1")},
                               {"id_token", text("i1")},
                               {"refresh_token", text("r1")},
                               {"expires_in", JSONValue::integer(3600)}});
    const auto credentials = stored.storableCredentialItems();
    const auto tokens = stored.storableTokenItems();
    ASSERT_TRUE(credentials && tokens);
    // The method is stored under its protocol name as text; std::get would throw if the item held
    // another type.
    EXPECT_EQ(std::get<std::string>(credentials->at("endpointAuthMethod")), "client_secret_post");

    OAuth2ClientConfig restored({});
    // The empty client secret is reported as found, so restoring keeps the difference between an
    // empty and a missing secret. The restored method is checked below but gives no message.
    EXPECT_EQ(restored.updateFromStorableItems(*credentials),
              (std::vector<std::string>{"Found client id", "Found client secret"}));
    const auto messages = restored.updateFromStorableItems(*tokens);
    ASSERT_EQ(messages.size(), 3U);
    EXPECT_EQ(messages[0], "Found access token, valid until " + dateText(*stored.accessTokenExpiry));
    EXPECT_EQ(messages[1], "Found refresh token");
    EXPECT_EQ(messages[2], "Found id token");
    EXPECT_EQ(restored.clientId, "cid");
    EXPECT_EQ(restored.clientSecret, "");
    EXPECT_EQ(restored.endpointAuthMethod, OAuth2EndpointAuthMethod::clientSecretPost);
    EXPECT_EQ(restored.accessToken, "a1");
    // The time points must be equal, so storing may not round the expiry to whole seconds.
    EXPECT_EQ(restored.accessTokenExpiry, stored.accessTokenExpiry);
    EXPECT_EQ(restored.refreshToken, "r1");
    EXPECT_EQ(restored.idToken, "i1");

    // A configuration whose client id is empty and which has no secret yields no credential items
    // at all.
    EXPECT_FALSE(OAuth2ClientConfig({{"client_id", text("")}}).storableCredentialItems());
    EXPECT_EQ(dateText(std::chrono::sys_days{std::chrono::May / 1 / 2024} + 10h),
              "2024-05-01 10:00:00 +0000");
}

TEST(OAuth2ClientConfigTest, StoredAccessTokensAreTakenByTheirExpiry) {
    // Read once for the whole table, so that now - 1h is certain to have passed when the items are
    // restored.
    const auto now = std::chrono::system_clock::now();
    struct Row {
        const char* name;
        OAuth2StorableItems items;
        bool assumeUnexpired;
        std::optional<std::string> token;
        std::vector<std::string> messages;
    };
    // A stored date in the past discards the token. Without a usable date the
    // token_assume_unexpired setting decides, and a date stored as text counts as no date. Empty
    // tokens are passed over without a message.
    const Row rows[] = {
        {"expired",
         {{"accessToken", std::string("a")}, {"accessTokenDate", now - 1h}},
         true,
         std::nullopt,
         {"Found access token but it seems to have expired"}},
        {"no date, assumed unexpired",
         {{"accessToken", std::string("a")}},
         true,
         "a",
         {"Found access token but no expiration date, assuming unexpired (set `accessTokenAssumeUnexpired` "
          "to "
          "false to discard)"}},
        {"no date, discarded",
         {{"accessToken", std::string("a")}},
         false,
         std::nullopt,
         {"Found access token but no expiration date, discarding (set `accessTokenAssumeUnexpired` to true "
          "to "
          "still use it)"}},
        {"empty token",
         {{"accessToken", std::string("")}, {"refreshToken", std::string("")}},
         true,
         std::nullopt,
         {}},
        {"date as text",
         {{"accessToken", std::string("a")}, {"accessTokenDate", std::string("2099")}},
         true,
         "a",
         {"Found access token but no expiration date, assuming unexpired (set `accessTokenAssumeUnexpired` "
          "to "
          "false to discard)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OAuth2ClientConfig config({{"token_assume_unexpired", JSONValue::boolean(row.assumeUnexpired)}});
        EXPECT_EQ(config.updateFromStorableItems(row.items), row.messages);
        EXPECT_EQ(config.accessToken, row.token);
        // No row leaves an expiry behind: the past date is not adopted along with its discarded
        // token, and the other rows have no date to adopt.
        EXPECT_FALSE(config.accessTokenExpiry);
    }

    OAuth2ClientConfig lapsed({});
    lapsed.accessToken = "a";
    // A lapsed expiry is left out of the items, while the access token itself is still stored.
    lapsed.accessTokenExpiry = now - 1s;
    const auto items = lapsed.storableTokenItems();
    EXPECT_EQ(items->count("accessToken"), 1U);
    EXPECT_EQ(items->count("accessTokenDate"), 0U);

    OAuth2ClientConfig unknownMethod({{"client_secret", text("s")}});
    // Method names are matched with their case, so this one is not recognised and the method
    // derived from the secret "s" stays in force.
    unknownMethod.updateFromStorableItems({{"endpointAuthMethod", std::string("Client_Secret_Post")}});
    EXPECT_EQ(unknownMethod.endpointAuthMethod, OAuth2EndpointAuthMethod::clientSecretBasic);
}

}  // namespace
}  // namespace tavit::addin::oauth2
