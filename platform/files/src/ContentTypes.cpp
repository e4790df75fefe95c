#include "tavit/files/ContentTypes.h"

#include <gio/gio.h>

#include "tavit/gtk/GObjectOwners.h"

namespace tavit::platform::files {

using gtk::StringPtr;

std::optional<std::string> mime_type_for_file_name(const std::string& file_name) {
    // Without data GIO calls even a plain extension match uncertain; only no match at all is unknown.
    const StringPtr type(g_content_type_guess(file_name.c_str(), nullptr, 0, nullptr));
    if (!type || g_content_type_is_unknown(type.get())) {
        return std::nullopt;
    }
    const StringPtr mime(g_content_type_get_mime_type(type.get()));
    if (!mime) {
        return std::nullopt;
    }
    return std::string(mime.get());
}

bool is_known_data_mime_type(const std::string& mime_type) {
    if (mime_type.empty()) {
        return false;
    }
    const StringPtr type(g_content_type_from_mime_type(mime_type.c_str()));
    if (!type || g_content_type_is_unknown(type.get())) {
        return false;
    }
    // Every type unaliases to something: only those the database registers count as known.
    bool registered = false;
    GList* types = g_content_types_get_registered();
    for (GList* item = types; item != nullptr; item = item->next) {
        registered = registered || g_strcmp0(static_cast<const gchar*>(item->data), type.get()) == 0;
    }
    g_list_free_full(types, g_free);
    return registered && g_content_type_is_a(type.get(), "application/octet-stream");
}

}  // namespace tavit::platform::files
