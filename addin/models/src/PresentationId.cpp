/*
 * Formats a presentation id as at least eight hexadecimal digits, so 255 gives pres_0x000000FF;
 * streaming writes the same text.
 */
#include "tavit/addin/models/PresentationId.h"

#include <cstdio>

namespace tavit::addin::models {

std::string PresentationId::description() const {
    char text[32];
    std::snprintf(text, sizeof text, "pres_0x%08X", static_cast<std::uint32_t>(presentationId));
    return text;
}

std::ostream& operator<<(std::ostream& stream, const PresentationId& id) {
    return stream << id.description();
}

}  // namespace tavit::addin::models
