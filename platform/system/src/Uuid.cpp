#include "tavit/system/Uuid.h"

#include <uuid/uuid.h>

namespace tavit::platform::system {

std::string RandomUuidText() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_lower(uuid, text);
    return text;
}

}  // namespace tavit::platform::system
