/*
 * Carries out the keychain calls as blocking libsecret calls and turns their errors into status
 * codes. Items are told apart by string attributes, and add, remove and copyMatching all begin
 * with the same search, which also unlocks what it finds. Adding is a search followed by a store,
 * and the collection is used only for storing: searches are not limited to it. The choice between
 * this backend and the one in memory is made at the end.
 */
#include <libsecret/secret.h>

#include <memory>

#include "tavit/gtk/GObjectOwners.h"
#include "tavit/keychain/Keychain.h"

namespace tavit::platform::keychain {

namespace {

// Static, so the pointer stays valid for any call that keeps it. The flag makes searches compare
// the attributes alone and not the schema's name. The entry with a null name ends the list.
const SecretSchema* schema() {
    static const SecretSchema kSchema = {"com.tavit.keychain.GenericPassword",
                                         SECRET_SCHEMA_DONT_MATCH_NAME,
                                         {
                                             {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"access_group", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"accessible", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         },
                                         0,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};
    return &kSchema;
}

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using Error = gtk::ErrorPtr;
using ItemList = gtk::ObjectListPtr;

Attributes attributesOf(const std::string& service, const std::string& account,
                        const std::optional<std::string>& accessGroup,
                        const std::optional<std::string>& accessible) {
    // The table owns its keys and values and frees them with g_free, which is why put stores
    // duplicates.
    Attributes attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    const auto put = [&attributes](const char* name, const std::string& value) {
        g_hash_table_insert(attributes.get(), g_strdup(name), g_strdup(value.c_str()));
    };
    put("service", service);
    put("account", account);
    // An attribute left out sets no condition in a search, whereas an empty string would have to
    // match an empty string.
    if (accessGroup) {
        put("access_group", *accessGroup);
    }
    if (accessible) {
        put("accessible", *accessible);
    }
    return attributes;
}

OSStatus statusOf(const Error& error) {
    if (!error) {
        return errSecSuccess;
    }
    // A locked item or collection gets a status of its own; every other error, whatever its cause,
    // is reported as the service being unavailable.
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return errSecInteractionNotAllowed;
    }
    return errSecNotAvailable;
}

// An attribute's value; nothing when it is absent or empty.
std::optional<std::string> attribute(SecretItem* item, const char* name) {
    // The value points into this table, so it is copied into a string before the table is released
    // on return.
    Attributes attributes(secret_item_get_attributes(item));
    const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes.get(), name));
    return value != nullptr && *value != '\0' ? std::optional<std::string>(value) : std::nullopt;
}

// The matching items, unlocked and with their secrets loaded.
OSStatus search(const KeychainQuery& query, ItemList& items) {
    GError* raw = nullptr;
    const Attributes attributes =
        attributesOf(query.service, query.account, query.accessGroup, query.accessible);
    // Without SECRET_SEARCH_ALL at most one item would come back, but remove must reach all
    // matches and add must look at each one's group. Unlocking may prompt the user and block until
    // that is answered. The secrets are loaded here because copyMatching reads them from the items
    // without another call.
    items.reset(secret_service_search_sync(
        nullptr, schema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &raw));
    // Finding nothing is no error: the status is errSecSuccess and the list is null, which the
    // callers check for themselves. The temporary Error frees the GError.
    return statusOf(Error(raw));
}

}  // namespace

std::unique_ptr<SecretServiceKeychain> SecretServiceKeychain::connect(std::string collection) {
    GError* raw = nullptr;
    // Opening a session already here shows whether secrets can be exchanged, before the backend is
    // chosen. The reference is dropped on return; the later calls pass a null service and let
    // libsecret obtain it.
    const auto service = gtk::GObjectRef<SecretService>::adopt(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    const Error error(raw);
    if (!service || error) {
        return nullptr;
    }
    return std::unique_ptr<SecretServiceKeychain>(new SecretServiceKeychain(std::move(collection)));
}

OSStatus SecretServiceKeychain::add(const KeychainItem& item) {
    ItemList existing;
    // Accessibility is left out because it is not part of an item's name: an item differing only
    // there must still count as a duplicate.
    const KeychainQuery same{item.service, item.account, item.accessGroup, std::nullopt};
    if (const OSStatus status = search(same, existing); status != errSecSuccess) {
        return status;
    }
    for (GList* entry = existing.get(); entry != nullptr; entry = entry->next) {
        // A search without a group also returns grouped items, so the group is compared again.
        // Adding an item without a group while one in "g" exists finds that item, but "g" differs
        // from no group and the add goes on.
        if (attribute(static_cast<SecretItem*>(entry->data), "access_group") == item.accessGroup) {
            return errSecDuplicateItem;
        }
    }
    // Every stored item names its group, "" for none: the service replaces a stored item whose attributes
    // the new one's all match, and an item without the attribute would match the grouped items too.
    const Attributes attributes =
        attributesOf(item.service, item.account, item.accessGroup.value_or(""), item.accessible);
    // The length is passed explicitly, so values holding null bytes are stored whole.
    const std::unique_ptr<SecretValue, ValueUnref> value(secret_value_new(
        item.data.data(), static_cast<gssize>(item.data.size()), "application/octet-stream"));
    // Text for people looking at the stored items, such as "mail (ann)"; searches here do not use
    // it.
    const std::string label = item.service + " (" + item.account + ")";
    GError* raw = nullptr;
    secret_service_store_sync(nullptr, schema(), attributes.get(), collection_.c_str(), label.c_str(),
                              value.get(), nullptr, &raw);
    return statusOf(Error(raw));
}

OSStatus SecretServiceKeychain::remove(const KeychainQuery& query) {
    ItemList items;
    if (const OSStatus status = search(query, items); status != errSecSuccess) {
        return status;
    }
    if (!items) {
        return errSecItemNotFound;
    }
    for (GList* entry = items.get(); entry != nullptr; entry = entry->next) {
        GError* raw = nullptr;
        secret_item_delete_sync(static_cast<SecretItem*>(entry->data), nullptr, &raw);
        // The first failure ends the removal, and items deleted before it stay deleted.
        if (const OSStatus status = statusOf(Error(raw)); status != errSecSuccess) {
            return status;
        }
    }
    return errSecSuccess;
}

OSStatus SecretServiceKeychain::copyMatching(const KeychainQuery& query, KeychainItem& found) {
    ItemList items;
    if (const OSStatus status = search(query, items); status != errSecSuccess) {
        return status;
    }
    if (!items) {
        return errSecItemNotFound;
    }
    auto* item = static_cast<SecretItem*>(items->data);
    const std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    // An item can be found without its secret having been loaded, for example when it stayed
    // locked. That is reported as needing interaction, not as a missing item, and found is still
    // unchanged.
    if (!value) {
        return errSecInteractionNotAllowed;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Service and account are always part of the search, so the query's values are the item's own.
    found.service = query.service;
    found.account = query.account;
    // Reverses what add stored: the empty group it writes for an item without one reads back as no
    // group.
    found.accessGroup = attribute(item, "access_group");
    found.accessible = attribute(item, "accessible").value_or(kSecAttrAccessibleWhenUnlocked);
    found.data.assign(bytes, length);
    return errSecSuccess;
}

std::shared_ptr<Keychain> Keychain::standard(const log::Logger& log) {
    // A failed connect gives a null pointer, which skips this branch. The choice is made once per
    // call, and the returned keychain does not switch backend if the service goes away later.
    if (std::shared_ptr<Keychain> service = SecretServiceKeychain::connect()) {
        log.info("Keychain: items are stored in the Secret Service.");
        return service;
    }
    log.warning("Keychain: no Secret Service answers; items are kept in memory for this process only.");
    return std::make_shared<MemoryKeychain>();
}

}  // namespace tavit::platform::keychain
