// Keeps a client's state across runs: up to two generic-password items per client, one for the client
// credentials and one for the tokens. This layer names the items and loads, stores and deletes them; a
// subclass says what goes in (storable items) and takes what comes out (updateFromKeychainItems).
// Keychain failures are logged, never thrown. The stored value is typed JSON: each member an object naming
// its type ({"string": "..."} or {"date": seconds since 1970}), and only the types an item allows load.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "tavit/addin/oauth2/OAuth2ClientConfig.h"
#include "tavit/addin/oauth2/OAuth2JSON.h"
#include "tavit/addin/oauth2/OAuth2Requestable.h"
#include "tavit/keychain/Keychain.h"

namespace tavit::addin::oauth2 {

// The longest stored item that is read: one holds at most three tokens of kLongestToken, or a client's id
// and secret, with a date and the names. A longer one is not parsed and loads nothing; it is left as it is.
inline constexpr std::size_t kLongestStoredItem = 4 * kLongestToken;

// Types a stored item may hold besides texts.
enum class OAuth2StorableClass { date };
using OAuth2StorableClasses = std::set<OAuth2StorableClass>;

// The typed JSON of an item, and back; decoding throws std::runtime_error for text that is no such JSON
// or holds a type not allowed. Valid JSON that is no object decodes as an empty item.
std::string encodeStorableItems(const OAuth2StorableItems& items);
OAuth2StorableItems decodeStorableItems(const std::string& data, const OAuth2StorableClasses& allowed);

class OAuth2Securable : public OAuth2Requestable {
  public:
    // Reads the keychain settings and "verbose"; does not touch the keychain. Items go to `keychain`.
    OAuth2Securable(OAuth2Actor& actor, OAuth2JSON settings,
                    std::shared_ptr<platform::keychain::Keychain> keychain);

    const OAuth2JSON& settings() const { return settings_; }
    const std::shared_ptr<platform::keychain::Keychain>& keychain() const { return keychain_; }

    bool useKeychain() const { return useKeychain_; }
    // Turning it on loads the items.
    void setUseKeychain(bool useKeychain);
    const std::string& keychainAccountForTokens() const { return keychainAccountForTokens_; }
    // Loads the items at once, whatever useKeychain says.
    void setKeychainAccountForTokens(std::string account);
    const std::string& keychainAccountForClientCredentials() const {
        return keychainAccountForClientCredentials_;
    }
    void setKeychainAccountForClientCredentials(std::string account) {
        keychainAccountForClientCredentials_ = std::move(account);
    }
    const std::string& keychainAccessMode() const { return keychainAccessMode_; }
    const std::optional<std::string>& keychainAccessGroup() const { return keychainAccessGroup_; }

    // The service of both items.
    virtual std::string keychainServiceName() const;
    // Loads both items when useKeychain is on.
    void tryInitFromKeychain();

    virtual void updateFromKeychainItems(const OAuth2StorableItems& items);
    virtual OAuth2StorableClasses storableCredentialClasses() const { return {}; }
    virtual std::optional<OAuth2StorableItems> storableCredentialItems() const { return std::nullopt; }
    virtual OAuth2StorableClasses storableTokenClasses() const { return {}; }
    virtual std::optional<OAuth2StorableItems> storableTokenItems() const { return std::nullopt; }

    void storeClientToKeychain();
    void storeTokensToKeychain();
    // Delete the item whatever useKeychain says.
    virtual void forgetClient();
    virtual void forgetTokens();

  private:
    void updateFromKeychain();
    // The item, or the failure's text.
    std::variant<OAuth2StorableItems, std::string> load(const std::string& account,
                                                        const OAuth2StorableClasses& allowed) const;
    // Nothing, or the failure's text.
    std::optional<std::string> store(const std::string& account, const OAuth2StorableItems& items) const;
    std::optional<std::string> remove(const std::string& account) const;

    OAuth2JSON settings_;
    std::shared_ptr<platform::keychain::Keychain> keychain_;
    bool useKeychain_ = true;
    std::string keychainAccountForTokens_ = "currentTokens";
    std::string keychainAccountForClientCredentials_ = "clientCredentials";
    std::string keychainAccessMode_ = platform::keychain::kSecAttrAccessibleWhenUnlocked;
    std::optional<std::string> keychainAccessGroup_;
};

// "[accessToken, refreshToken]": what the log shows of an item, never its values.
std::string keysText(const OAuth2StorableItems& items);

}  // namespace tavit::addin::oauth2
