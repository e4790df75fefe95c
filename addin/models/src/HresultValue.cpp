/*
 * Formats an HRESULT as its name and hexadecimal code, with HR_UNKNOWN for a code that has no
 * name; streaming writes the same text.
 */
#include "tavit/addin/models/HresultValue.h"

#include <cstdint>
#include <cstdio>

#include "tavit/addin/models/HresultEnum.h"

namespace tavit::addin::models {

std::string HresultValue::description() const {
    const auto named = hresultEnumFromCode(value);
    std::string text(named ? caseName(*named) : "HR_UNKNOWN");
    char code[16];
    // The text takes 13 characters and a terminator, which fits the 16 bytes.
    std::snprintf(code, sizeof code, " (0x%08X)", static_cast<std::uint32_t>(value));
    return text + code;
}

std::ostream& operator<<(std::ostream& stream, const HresultValue& value) {
    return stream << value.description();
}

}  // namespace tavit::addin::models
