/*
 * Turns the raw launch value into a known runtime context, gives such a context its name, and
 * words the message for a value that is none of them.
 */
#include "tavit/addin/core/AddinRuntimeContext.h"

#include <cstdio>

namespace tavit::addin::core {

// Only listed values are cast, so 0x1003 gives nullopt and not an enum without a case.
std::optional<AddinRuntimeContext> addinRuntimeContextFromRawValue(std::int32_t rawValue) {
    switch (rawValue) {
        case 0x1001:
        case 0x1002:
        case 0x2001:
        case 0x2002:
            return static_cast<AddinRuntimeContext>(rawValue);
        default:
            return std::nullopt;
    }
}

std::string_view caseName(AddinRuntimeContext context) {
    switch (context) {
        case AddinRuntimeContext::dylibDefault:
            return "dylibDefault";
        case AddinRuntimeContext::dylibLastKnownGood:
            return "dylibLastKnownGood";
        case AddinRuntimeContext::bundleDefault:
            return "bundleDefault";
        case AddinRuntimeContext::bundleLastKnownGood:
            return "bundleLastKnownGood";
    }
    return "unknown";
}

std::string unsupportedRuntimeContextMessage(std::int32_t rawValue) {
    // The magnitude of INT32_MIN does not fit an int32, so it is taken in 64 bits.
    const std::int64_t value = rawValue;
    const unsigned long long magnitude = static_cast<unsigned long long>(value < 0 ? -value : value);
    char digits[24];
    // The sign comes after the prefix the message adds: -1 reads "0x-1". Sixteen hex digits, a
    // sign and the terminator need 18 of the 24 bytes.
    std::snprintf(digits, sizeof digits, "%s%llx", value < 0 ? "-" : "", magnitude);
    return std::string("Unsupported add-in runtime context 0x") + digits + ".";
}

}  // namespace tavit::addin::core
