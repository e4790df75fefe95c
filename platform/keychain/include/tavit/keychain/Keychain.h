// A store of generic-password items with the add, remove and copy semantics and status codes of the
// platform keychain, so that code written against those calls keeps its meaning: an item is named by its
// service, account and access group; adding a second item of that name fails with errSecDuplicateItem;
// removing or copying an item that is not there gives errSecItemNotFound.
//
// Two backends: the user's Secret Service (over D-Bus) and one in memory (tests, and a process where no
// Secret Service answers). Calls are synchronous and may block until the service answers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tavit/log/Logger.h"

namespace tavit::platform::keychain {

using OSStatus = std::int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecNotAvailable = -25291;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;

// "errSecItemNotFound (-25300)".
std::string describeStatus(OSStatus status);

// The accessibility the items get unless told otherwise.
inline constexpr const char* kSecAttrAccessibleWhenUnlocked = "ak";

struct KeychainItem {
    std::string service;
    std::string account;
    std::optional<std::string> accessGroup;
    std::string accessible = kSecAttrAccessibleWhenUnlocked;
    // The value; bytes of any kind.
    std::string data;
};

// Which items a remove or copy reaches: those of the service and account, and, when given, of the access
// group and accessibility.
struct KeychainQuery {
    std::string service;
    std::string account;
    std::optional<std::string> accessGroup;
    std::optional<std::string> accessible;
};

class Keychain {
  public:
    virtual ~Keychain() = default;

    // errSecDuplicateItem when an item of the same service, account and access group exists.
    virtual OSStatus add(const KeychainItem& item) = 0;
    // Removes every matching item; errSecItemNotFound when there is none.
    virtual OSStatus remove(const KeychainQuery& query) = 0;
    // The first matching item into `found`; errSecItemNotFound when there is none.
    virtual OSStatus copyMatching(const KeychainQuery& query, KeychainItem& found) = 0;
    // "Secret Service", "memory": for the log.
    virtual std::string name() const = 0;

    // The Secret Service when one answers, else a keychain in memory, saying so in `log`.
    static std::shared_ptr<Keychain> standard(const log::Logger& log);
};

class MemoryKeychain final : public Keychain {
  public:
    OSStatus add(const KeychainItem& item) override;
    OSStatus remove(const KeychainQuery& query) override;
    OSStatus copyMatching(const KeychainQuery& query, KeychainItem& found) override;
    std::string name() const override { return "memory"; }

  private:
    std::mutex mutex_;
    std::vector<KeychainItem> items_;
};

// The items live in a collection of the user's Secret Service, one secret per item, under a schema of
// its own ("com.tavit.keychain.GenericPassword") whose attributes name the item.
class SecretServiceKeychain final : public Keychain {
  public:
    // The default collection ("default"), or another alias or path ("session" lives as long as the
    // service).
    static constexpr const char* kDefaultCollection = "default";

    // Null when no Secret Service answers on the session bus.
    static std::unique_ptr<SecretServiceKeychain> connect(std::string collection = kDefaultCollection);

    OSStatus add(const KeychainItem& item) override;
    OSStatus remove(const KeychainQuery& query) override;
    OSStatus copyMatching(const KeychainQuery& query, KeychainItem& found) override;
    std::string name() const override { return "Secret Service"; }

  private:
    explicit SecretServiceKeychain(std::string collection) : collection_(std::move(collection)) {}

    std::string collection_;
};

}  // namespace tavit::platform::keychain
