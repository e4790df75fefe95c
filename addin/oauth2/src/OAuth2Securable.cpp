/*
 * Keeps a client's credentials and tokens in the platform keychain, each set under its own account
 * name and written as typed JSON. Storing runs from the storable items through encodeStorableItems
 * and store to the keychain; reading runs from updateFromKeychain through load and
 * decodeStorableItems to updateFromKeychainItems. The decoder throws on a value it cannot accept;
 * load turns that into text, and the callers log failures as warnings. On success the trace lines
 * list the items' keys and leave out their values.
 */
#include "tavit/addin/oauth2/OAuth2Securable.h"

#include <cmath>
#include <stdexcept>

#include "tavit/common/records/JsonCoding.h"
#include "tavit/common/records/JsonText.h"

namespace tavit::addin::oauth2 {

namespace keychain = platform::keychain;

namespace {

using Seconds = std::chrono::duration<double>;

// A stored member's name as a log line may show it: a control character (a line break could forge a line
// of its own) and the backslash are escaped.
std::string shown(const std::string& key) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const char c : key) {
        // Without the cast a byte from 0x80 up could be negative where char is signed: it would
        // count as a control character and index kHex below its start. With it, UTF-8 bytes pass
        // through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            // A line break (0x0a) becomes \x0a: the high half picks '0', the low half 'a'. The
            // backslash itself becomes \x5c, so a key that spells out \x0a cannot be taken for an
            // escaped line break.
            text.append("\\x").push_back(kHex[byte >> 4]);
            text.push_back(kHex[byte & 0xf]);
        } else {
            text.push_back(c);
        }
    }
    return text;
}

}  // namespace

// Each item becomes an object with one member whose name tells the type, as in
// {"a":{"string":"x"},"b":{"date":1.5}}. decodeStorableItems reads the same shape, so the two must
// change together.
std::string encodeStorableItems(const OAuth2StorableItems& items) {
    common::Json object = common::Json::object();
    for (const auto& [key, value] : items) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            object[key] = common::Json{{"string", *text}};
        } else {
            // A date is written as seconds since the clock's epoch in floating point, so fractions
            // of a second are kept.
            object[key] =
                common::Json{{"date", Seconds(std::get<OAuth2Date>(value).time_since_epoch()).count()}};
        }
    }
    return object.dump();
}

// All or nothing: the first member that does not fit throws, and the items read before it are
// dropped with the local map.
OAuth2StorableItems decodeStorableItems(const std::string& data, const OAuth2StorableClasses& allowed) {
    const std::optional<common::Json> read = common::readJsonText(data);
    if (!read) {
        throw std::runtime_error("the stored value is not typed JSON");
    }
    const common::Json& parsed = *read;
    OAuth2StorableItems items;
    // Valid JSON of another kind, such as an array, counts as holding no items and is not an
    // error.
    if (!parsed.is_object()) {
        return items;
    }
    for (const auto& [key, member] : parsed.items()) {
        // Exactly one member is required, so {"string":"x","date":1} is refused rather than read
        // as whichever type is tried first.
        if (!member.is_object() || member.size() != 1) {
            throw std::runtime_error("the stored member " + shown(key) + " names no type");
        }
        // Strings need no entry in `allowed`. A mismatch such as {"string":5} fails both branches
        // and ends in the last throw.
        if (const auto text = member.find("string"); text != member.end() && text->is_string()) {
            items.emplace(key, text->get<std::string>());
        } else if (const auto date = member.find("date"); date != member.end() && date->is_number()) {
            if (!allowed.contains(OAuth2StorableClass::date)) {
                throw std::runtime_error("the stored member " + shown(key) +
                                         " is a date, which this item does not allow");
            }
            const double seconds = date->get<double>();
            // Within what the clock's ticks can hold (some 290 years either side of 1970).
            if (!std::isfinite(seconds) || std::abs(seconds) > 9e9) {
                throw std::runtime_error("the stored member " + shown(key) + " is no date");
            }
            // The cast goes to the clock's own ticks, so the range check has to come first: a
            // value beyond what they can hold has no defined result.
            items.emplace(key,
                          OAuth2Date(std::chrono::duration_cast<OAuth2Date::duration>(Seconds(seconds))));
        } else {
            throw std::runtime_error("the stored member " + shown(key) +
                                     " is of a type this item does not allow");
        }
    }
    return items;
}

std::string keysText(const OAuth2StorableItems& items) {
    std::string text = "[";
    for (const auto& [key, value] : items) {
        // The text is just "[" before the first key, so the separator goes only between keys: "[a,
        // b]", and "[]" for no items.
        if (text.size() > 1) {
            text += ", ";
        }
        text += shown(key);
    }
    return text + "]";
}

// The base class is initialised before the members, so "verbose" is read while `settings` is still
// whole. After the move only settings_ may be used, as the body does. Nothing is read from the
// keychain here; tryInitFromKeychain does that.
OAuth2Securable::OAuth2Securable(OAuth2Actor& actor, OAuth2JSON settings,
                                 std::shared_ptr<keychain::Keychain> keychain)
    : OAuth2Requestable(actor, boolValue(settings, "verbose").value_or(false)),
      settings_(std::move(settings)),
      keychain_(std::move(keychain)) {
    if (auto account = stringValue(settings_, "keychain_account_for_client_credentials")) {
        keychainAccountForClientCredentials_ = std::move(*account);
    }
    if (auto account = stringValue(settings_, "keychain_account_for_tokens")) {
        keychainAccountForTokens_ = std::move(*account);
    }
    // The keychain is used unless the settings turn it off.
    useKeychain_ = boolValue(settings_, "keychain").value_or(true);
    if (auto mode = stringValue(settings_, "keychain_access_mode")) {
        keychainAccessMode_ = std::move(*mode);
    }
    keychainAccessGroup_ = stringValue(settings_, "keychain_access_group");
}

// Turning the keychain on reads it at once. Turning it off only clears the flag: stored items stay
// where they are.
void OAuth2Securable::setUseKeychain(bool useKeychain) {
    useKeychain_ = useKeychain;
    if (useKeychain) {
        updateFromKeychain();
    }
}

// The new name takes effect at once by a fresh read, which covers the client credentials as well
// as the tokens.
void OAuth2Securable::setKeychainAccountForTokens(std::string account) {
    keychainAccountForTokens_ = std::move(account);
    updateFromKeychain();
}

// Part of the key of each item stored, loaded or removed here; items stored under another service
// name are no longer found.
std::string OAuth2Securable::keychainServiceName() const {
    return "http://localhost";
}

void OAuth2Securable::tryInitFromKeychain() {
    if (useKeychain_) {
        updateFromKeychain();
    }
}

// Does nothing at this level. updateFromKeychain calls it separately for credentials and for
// tokens, so one call brings only part of the items, and an empty set when nothing is stored.
void OAuth2Securable::updateFromKeychainItems(const OAuth2StorableItems&) {}

// Credentials are applied before tokens, and the two loads are independent: a failure of the first
// is logged and the second still runs.
void OAuth2Securable::updateFromKeychain() {
    TAVIT_OAUTH2_DEBUG(log(), "Looking for items in keychain");
    auto credentials = load(keychainAccountForClientCredentials_, storableCredentialClasses());
    if (auto* items = std::get_if<OAuth2StorableItems>(&credentials)) {
        updateFromKeychainItems(*items);
        TAVIT_OAUTH2_TRACE(log(), "Client credentials updated from keychain: " + keysText(*items));
    } else {
        TAVIT_OAUTH2_WARN(
            log(), "Failed to load client credentials from keychain: " + std::get<std::string>(credentials));
    }
    auto tokens = load(keychainAccountForTokens_, storableTokenClasses());
    if (auto* items = std::get_if<OAuth2StorableItems>(&tokens)) {
        updateFromKeychainItems(*items);
        TAVIT_OAUTH2_TRACE(log(), "Tokens updated from keychain: " + keysText(*items));
    } else {
        TAVIT_OAUTH2_WARN(log(), "Failed to load tokens from keychain: " + std::get<std::string>(tokens));
    }
}

// Gives the items, or the failure as text for the caller's log line.
std::variant<OAuth2StorableItems, std::string> OAuth2Securable::load(
    const std::string& account, const OAuth2StorableClasses& allowed) const {
    keychain::KeychainItem found;
    const keychain::OSStatus status = keychain_->copyMatching(
        {keychainServiceName(), account, keychainAccessGroup_, keychainAccessMode_}, found);
    // Nothing stored yet is an ordinary state, so it gives empty items and causes no warning.
    if (status == keychain::errSecItemNotFound) {
        return OAuth2StorableItems{};
    }
    if (status != keychain::errSecSuccess) {
        return "keychain error " + keychain::describeStatus(status);
    }
    if (found.data.empty()) {
        return OAuth2StorableItems{};
    }
    // Checked before decoding, so an oversized value never reaches the JSON parser.
    if (found.data.size() > kLongestStoredItem) {
        return "the stored value is longer than " + std::to_string(kLongestStoredItem) + " bytes";
    }
    try {
        return decodeStorableItems(found.data, allowed);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

// Gives nothing on success and the failure as text otherwise, so a filled optional means an error.
std::optional<std::string> OAuth2Securable::store(const std::string& account,
                                                  const OAuth2StorableItems& items) const {
    const keychain::KeychainItem item{keychainServiceName(), account, keychainAccessGroup_,
                                      keychainAccessMode_, encodeStorableItems(items)};
    keychain::OSStatus status = keychain_->add(item);
    if (status == keychain::errSecDuplicateItem) {
        // An item that exists already is replaced by removing it and adding the new one. The
        // result of the removal is dropped because the second add decides the status that is
        // reported.
        static_cast<void>(keychain_->remove({item.service, item.account, item.accessGroup, item.accessible}));
        status = keychain_->add(item);
    }
    if (status != keychain::errSecSuccess) {
        return "keychain error " + keychain::describeStatus(status);
    }
    return std::nullopt;
}

// Each status but success comes back as text, errSecItemNotFound included.
std::optional<std::string> OAuth2Securable::remove(const std::string& account) const {
    const keychain::OSStatus status =
        keychain_->remove({keychainServiceName(), account, std::nullopt, keychainAccessMode_});
    if (status != keychain::errSecSuccess) {
        return "keychain error " + keychain::describeStatus(status);
    }
    return std::nullopt;
}

void OAuth2Securable::storeClientToKeychain() {
    const auto items = storableCredentialItems();
    // No items means there is nothing to write; what the keychain holds is left as it is.
    if (!items) {
        return;
    }
    TAVIT_OAUTH2_DEBUG(log(), "Storing client credentials to keychain");
    if (const auto failure = store(keychainAccountForClientCredentials_, *items)) {
        TAVIT_OAUTH2_WARN(log(), "Failed to store client credentials to keychain: " + *failure);
    } else {
        TAVIT_OAUTH2_TRACE(log(), "Client credentials stored to keychain: " + keysText(*items));
    }
}

void OAuth2Securable::storeTokensToKeychain() {
    const auto items = storableTokenItems();
    if (!items) {
        return;
    }
    TAVIT_OAUTH2_DEBUG(log(), "Storing tokens to keychain");
    if (const auto failure = store(keychainAccountForTokens_, *items)) {
        TAVIT_OAUTH2_WARN(log(), "Failed to store tokens to keychain: " + *failure);
    } else {
        TAVIT_OAUTH2_TRACE(log(), "Tokens stored to keychain: " + keysText(*items));
    }
}

// Works on the keychain entry alone; this body changes no credentials held in memory.
void OAuth2Securable::forgetClient() {
    TAVIT_OAUTH2_DEBUG(log(), "Forgetting client credentials and removing them from keychain");
    if (const auto failure = remove(keychainAccountForClientCredentials_)) {
        TAVIT_OAUTH2_WARN(log(), "Failed to delete credentials from keychain: " + *failure);
    }
}

void OAuth2Securable::forgetTokens() {
    TAVIT_OAUTH2_DEBUG(log(), "Forgetting tokens and removing them from keychain");
    // Removes the tokens' account only, so the stored client credentials outlive the tokens.
    if (const auto failure = remove(keychainAccountForTokens_)) {
        TAVIT_OAUTH2_WARN(log(), "Failed to delete tokens from keychain: " + *failure);
    }
}

}  // namespace tavit::addin::oauth2
