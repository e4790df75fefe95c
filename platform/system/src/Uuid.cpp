/*
 * Makes random UUID text with libuuid and checks text for the same shape, without looking at the
 * version its digits name.
 */
#include "tavit/system/Uuid.h"

#include <uuid/uuid.h>

namespace tavit::platform::system {

std::string RandomUuidText() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // Room for 36 characters and the terminating NUL.
    char text[37];
    uuid_unparse_lower(uuid, text);
    return text;
}

bool IsUuidText(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        // Hyphens are required at their four places and refused elsewhere.
        if (hyphen ? c != '-' : !hex) {
            return false;
        }
    }
    return true;
}

}  // namespace tavit::platform::system
