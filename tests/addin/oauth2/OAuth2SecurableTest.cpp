/*
 * Drives OAuth2Base against an in-memory keychain and checks what it stores, what a second client
 * loads back and which log lines tell of it. The clients of one test share its keychain and its
 * logger, so an item stored by one is the input of the next, and a count of log lines covers the
 * test so far, not one client. Items are found by the authorize URI together with an account name,
 * such as "currentTokens". putRaw() plants text under such a name directly, so that loading can be
 * tried on data no client wrote.
 */
#include "tavit/addin/oauth2/OAuth2Securable.h"

#include <gtest/gtest.h>

#include "OAuth2TestSupport.h"
#include "tavit/addin/oauth2/OAuth2Base.h"

namespace tavit::addin::oauth2 {
namespace {

using common::JSONValue;
using namespace std::chrono_literals;
namespace keychain = platform::keychain;

class OAuth2SecurableTest : public testing::OAuth2Test {
  protected:
    // Every client gets the same authorize_uri unless `extra` replaces it, so clients with
    // different ids still look at the same keychain items. The logger is attached after
    // construction, which is why the tests call tryInitFromKeychain() themselves and then look for
    // its lines.
    std::unique_ptr<OAuth2Base> client(OAuth2JSON extra = {}) {
        OAuth2JSON settings{
            {"client_id", JSONValue::string("cid")},
            {"client_secret", JSONValue::string("CS-secret")},
            {"authorize_uri", JSONValue::string("https://auth.example.com/oauth2/authorize")}};
        for (auto& [key, value] : extra) {
            // A plain insert would keep the default for a key that is already there, such as
            // client_id.
            settings.insert_or_assign(key, std::move(value));
        }
        auto made = std::make_unique<OAuth2Base>(actor_, settings, keychain_);
        made->setLogger(logger_);
        return made;
    }

    void putRaw(const std::string& account, std::string data) {
        // A fatal failure here returns from putRaw() alone; the calling test runs on. A test that
        // plants an account twice removes the first item beforehand.
        ASSERT_EQ(keychain_->add({"https://auth.example.com/oauth2/authorize", account, std::nullopt,
                                  keychain::kSecAttrAccessibleWhenUnlocked, std::move(data)}),
                  keychain::errSecSuccess);
    }

    std::shared_ptr<keychain::MemoryKeychain> keychain_ = std::make_shared<keychain::MemoryKeychain>();
};

TEST_F(OAuth2SecurableTest, StoredTokensAndCredentialsLoadIntoANewClient) {
    // TearDown() searches the captured lines for these, so the lines about storing and loading may
    // name the keys but not the values.
    secrets_ = {"AT-secret", "RT-secret", "IT-secret", "CS-secret"};
    for (const bool expired : {false, true}) {
        SCOPED_TRACE(expired ? "expired" : "valid");
        auto first = client();
        first->clientConfig.accessToken = "AT-secret";
        first->clientConfig.refreshToken = "RT-secret";
        first->clientConfig.idToken = "IT-secret";
        // Whole seconds, so that the comparison after loading does not hang on how finely a stored
        // date keeps fractions.
        const auto expiry =
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + (expired ? -1h : 1h);
        first->clientConfig.accessTokenExpiry = expiry;
        first->storeClientToKeychain();
        first->storeTokensToKeychain();

        // The second client starts with another id and without a secret, so the "cid" and
        // "CS-secret" found below must come from the keychain and not from its settings.
        auto second = client({{"client_id", JSONValue::string("other")}});
        second->clientConfig.clientSecret.reset();
        second->tryInitFromKeychain();
        EXPECT_EQ(second->clientConfig.clientId, "cid");
        EXPECT_EQ(second->clientConfig.clientSecret, "CS-secret");
        EXPECT_EQ(second->clientConfig.accessToken, "AT-secret");
        EXPECT_EQ(second->clientConfig.refreshToken, "RT-secret");
        EXPECT_EQ(second->clientConfig.idToken, "IT-secret");
        // An expiry already past is left out when storing, while the access token itself is kept.
        // If the second round merged into the first round's item instead of replacing it, the old
        // date one hour ahead would turn up here.
        EXPECT_EQ(second->clientConfig.accessTokenExpiry, expired ? std::nullopt : std::optional(expiry));
    }
    // The second store replaced the first item rather than failing as a duplicate.
    EXPECT_TRUE(logger_->linesContaining("Failed").empty());
    // The valid round logs the list with accessTokenDate and the expired round the one without,
    // hence one line of each; both rounds load the credentials, hence two of those.
    EXPECT_EQ(logger_
                  ->linesContaining(
                      "Tokens stored to keychain: [accessToken, accessTokenDate, idToken, refreshToken]")
                  .size(),
              1U);
    EXPECT_EQ(
        logger_->linesContaining("Tokens stored to keychain: [accessToken, idToken, refreshToken]").size(),
        1U);
    EXPECT_EQ(
        logger_->linesContaining("Client credentials updated from keychain: [endpointAuthMethod, id, secret]")
            .size(),
        2U);
}

TEST_F(OAuth2SecurableTest, AMissingItemLoadsEmptyAndDeletingItWarnsWithTheStatus) {
    auto fresh = client();
    fresh->tryInitFromKeychain();
    // Finding nothing is normal for a first start: loading logs an empty list, gives no warning
    // and leaves the configured id alone.
    EXPECT_TRUE(logger_->linesContaining("[Warn!]").empty());
    EXPECT_EQ(logger_->linesContaining("Tokens updated from keychain: []").size(), 1U);
    EXPECT_EQ(fresh->clientConfig.clientId, "cid");

    fresh->clientConfig.accessToken = "AT";
    // The token in memory is dropped even though there is no keychain item to delete; the failed
    // deletion is logged and not thrown. forgetClient() below behaves alike for the id.
    fresh->forgetTokens();
    EXPECT_FALSE(fresh->clientConfig.accessToken);
    EXPECT_EQ(logger_
                  ->linesContaining(
                      "Failed to delete tokens from keychain: keychain error errSecItemNotFound (-25300)")
                  .size(),
              1U);
    fresh->forgetClient();
    EXPECT_FALSE(fresh->clientConfig.clientId);
    EXPECT_EQ(logger_->linesContaining("Failed to delete credentials from keychain: ").size(), 1U);
}

TEST_F(OAuth2SecurableTest, ACorruptTokensItemFailsAloneAndOnlyAllowedTypesLoad) {
    // These bytes are not JSON, so the tokens fail to load, yet the credentials beside them are
    // still taken.
    putRaw("currentTokens", "\x04\x0bstreamtyped");
    putRaw("clientCredentials", R"({"id":{"string":"stored-id"}})");
    auto loaded = client();
    loaded->tryInitFromKeychain();
    EXPECT_EQ(loaded->clientConfig.clientId, "stored-id");
    EXPECT_EQ(logger_->linesContaining("Failed to load tokens from keychain: ").size(), 1U);

    keychain_->remove(
        {"https://auth.example.com/oauth2/authorize", "clientCredentials", std::nullopt, std::nullopt});
    // A date is not among the types accepted for credentials. One such entry refuses the whole
    // item, so the well-formed id "x" is dropped too and "cid" stays.
    putRaw("clientCredentials", R"({"id":{"string":"x"},"when":{"date":1}})");
    auto refused = client();
    refused->tryInitFromKeychain();
    EXPECT_EQ(refused->clientConfig.clientId, "cid");
    EXPECT_EQ(logger_->linesContaining("Failed to load client credentials from keychain: ").size(), 1U);

    // JSON that is not an object decodes to no items without an error, whereas an object holding a
    // type outside the allowed list throws.
    EXPECT_EQ(decodeStorableItems("[1,2]", {}), OAuth2StorableItems{});
    EXPECT_THROW(decodeStorableItems(R"({"a":{"number":1}})", {OAuth2StorableClass::date}),
                 std::runtime_error);
}

TEST_F(OAuth2SecurableTest, StoredTokensPastTheLongestLoadNothingAndStayAsTheyWere) {
    // One byte past the limit, 16385 by the logged figure of 16384. An item with one such token
    // stays far below 65536 bytes, so the last three cases meet the limit on a token and not the
    // one on the whole item.
    const std::string longToken(kLongestToken + 1, 'A');
    const struct {
        const char* name;
        std::string stored;
        std::string logged;
    } cases[] = {
        // A 32 MiB item is not even parsed.
        {"item of 32 MiB",
         R"({"accessToken":{"string":")" + std::string(std::size_t{32} << 20, 'A') + R"("}})",
         "Failed to load tokens from keychain: the stored value is longer than 65536 bytes"},
        {"refresh token one byte too long",
         R"({"accessToken":{"string":"AT"},"refreshToken":{"string":")" + longToken + R"("}})",
         "Found refreshToken longer than 16384 bytes, discarding the tokens"},
        {"access token one byte too long",
         R"({"accessToken":{"string":")" + longToken + R"("},"refreshToken":{"string":"RT"}})",
         "Found accessToken longer than 16384 bytes, discarding the tokens"},
        {"id token one byte too long",
         R"({"accessToken":{"string":"AT"},"refreshToken":{"string":"RT"},"idToken":{"string":")" +
             longToken + R"("}})",
         "Found idToken longer than 16384 bytes, discarding the tokens"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the item of the case before; in the first round there is none, so the result is
        // not checked.
        keychain_->remove(
            {"https://auth.example.com/oauth2/authorize", "currentTokens", std::nullopt, std::nullopt});
        putRaw("currentTokens", c.stored);
        auto loaded = client({{"token_assume_unexpired", JSONValue::boolean(true)}});
        loaded->tryInitFromKeychain();
        EXPECT_FALSE(loaded->clientConfig.accessToken);
        EXPECT_FALSE(loaded->clientConfig.refreshToken);
        EXPECT_EQ(logger_->linesContaining(c.logged).size(), 1U);
        keychain::KeychainItem item;
        ASSERT_EQ(keychain_->copyMatching({"https://auth.example.com/oauth2/authorize", "currentTokens",
                                           std::nullopt, std::nullopt},
                                          item),
                  keychain::errSecSuccess);
        // Discarding happens in memory alone: the item must still be there, byte for byte.
        EXPECT_EQ(item.data, c.stored);
    }
}

// The stored item holds all three tokens at their longest, and it loads whole.
TEST_F(OAuth2SecurableTest, ThreeTokensAtTheLongestAreStoredAndLoaded) {
    // Three tokens of 16384 bytes make 49152, which leaves room for the JSON around them below the
    // item limit of 65536.
    auto first = client();
    first->clientConfig.accessToken = std::string(kLongestToken, 'A');
    first->clientConfig.refreshToken = std::string(kLongestToken, 'R');
    first->clientConfig.idToken = std::string(kLongestToken, 'I');
    first->storeTokensToKeychain();

    auto second = client({{"token_assume_unexpired", JSONValue::boolean(true)}});
    second->tryInitFromKeychain();
    EXPECT_EQ(second->clientConfig.accessToken, first->clientConfig.accessToken);
    EXPECT_EQ(second->clientConfig.refreshToken, first->clientConfig.refreshToken);
    EXPECT_EQ(second->clientConfig.idToken, first->clientConfig.idToken);
    EXPECT_TRUE(logger_->linesContaining("Failed").empty());
}

TEST_F(OAuth2SecurableTest, KeychainSettingsNameTheItemsAndSwitchLoadingOff) {
    putRaw("tokens-b", R"({"refreshToken":{"string":"RT-b"}})");
    auto off = client({{"keychain", JSONValue::boolean(false)},
                       {"keychain_account_for_tokens", JSONValue::string("tokens-b")},
                       {"keychain_access_mode", JSONValue::integer(3)}});
    EXPECT_FALSE(off->useKeychain());
    // The integer 3 is not taken as an access mode; the getter gives this one instead.
    EXPECT_EQ(off->keychainAccessMode(), keychain::kSecAttrAccessibleWhenUnlocked);
    off->tryInitFromKeychain();
    EXPECT_FALSE(off->clientConfig.refreshToken);
    // Switching the keychain on loads by itself, without another tryInitFromKeychain().
    off->setUseKeychain(true);
    EXPECT_EQ(off->clientConfig.refreshToken, "RT-b");
    // The deletion must use the configured account "tokens-b", or the item would still be found
    // below.
    off->forgetTokens();
    keychain::KeychainItem found;
    EXPECT_EQ(
        keychain_->copyMatching(
            {"https://auth.example.com/oauth2/authorize", "tokens-b", std::nullopt, std::nullopt}, found),
        keychain::errSecItemNotFound);
}

}  // namespace
}  // namespace tavit::addin::oauth2
