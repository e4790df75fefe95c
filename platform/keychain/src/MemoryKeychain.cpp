/*
 * Keeps the items in a vector that is searched from the front under one mutex, so the oldest match
 * is found first and nothing outlives the object. The text form of status codes, used with either
 * backend, is here as well.
 */
#include "tavit/keychain/Keychain.h"

#include <algorithm>

namespace tavit::platform::keychain {

namespace {

// A group or accessibility missing from the query sets no condition: a query without a group
// matches items of group "g" and items without one.
bool matches(const KeychainItem& item, const KeychainQuery& query) {
    return item.service == query.service && item.account == query.account &&
           (!query.accessGroup || item.accessGroup == query.accessGroup) &&
           (!query.accessible || item.accessible == *query.accessible);
}

}  // namespace

OSStatus MemoryKeychain::add(const KeychainItem& item) {
    std::lock_guard lock(mutex_);
    // Unlike matches, this compares the group exactly, so an item without a group and one in "g"
    // can coexist. Accessibility is not part of the name: differing only there is still a
    // duplicate.
    const bool exists = std::any_of(items_.begin(), items_.end(), [&item](const KeychainItem& stored) {
        return stored.service == item.service && stored.account == item.account &&
               stored.accessGroup == item.accessGroup;
    });
    if (exists) {
        return errSecDuplicateItem;
    }
    items_.push_back(item);
    return errSecSuccess;
}

OSStatus MemoryKeychain::remove(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    const auto removed =
        std::erase_if(items_, [&query](const KeychainItem& item) { return matches(item, query); });
    return removed > 0 ? errSecSuccess : errSecItemNotFound;
}

OSStatus MemoryKeychain::copyMatching(const KeychainQuery& query, KeychainItem& found) {
    std::lock_guard lock(mutex_);
    const auto item = std::find_if(items_.begin(), items_.end(),
                                   [&query](const KeychainItem& stored) { return matches(stored, query); });
    if (item == items_.end()) {
        return errSecItemNotFound;
    }
    // Copied while the lock is held, since another thread could remove the item afterwards. When
    // nothing matches, found is left untouched.
    found = *item;
    return errSecSuccess;
}

std::string describeStatus(OSStatus status) {
    // Kept for codes not listed below: -1 gives "OSStatus (-1)".
    const char* name = "OSStatus";
    switch (status) {
        case errSecSuccess:
            name = "errSecSuccess";
            break;
        case errSecParam:
            name = "errSecParam";
            break;
        case errSecNotAvailable:
            name = "errSecNotAvailable";
            break;
        case errSecDuplicateItem:
            name = "errSecDuplicateItem";
            break;
        case errSecItemNotFound:
            name = "errSecItemNotFound";
            break;
        case errSecInteractionNotAllowed:
            name = "errSecInteractionNotAllowed";
            break;
        default:
            break;
    }
    return std::string(name) + " (" + std::to_string(status) + ")";
}

}  // namespace tavit::platform::keychain
