// How the add-in package loaded the library: which runtime (the dynamic library or the bundle) and which
// copy of it (the default one or the last known good one). The package passes the raw value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavit::addin::core {

enum class AddinRuntimeContext : std::int32_t {
    dylibDefault = 0x1001,
    dylibLastKnownGood = 0x1002,
    bundleDefault = 0x2001,
    bundleLastKnownGood = 0x2002,
};

// The case whose raw value is `rawValue`, matched whole; nothing for any other value.
std::optional<AddinRuntimeContext> addinRuntimeContextFromRawValue(std::int32_t rawValue);

constexpr std::int32_t rawValue(AddinRuntimeContext context) {
    return static_cast<std::int32_t>(context);
}

// "dylibDefault" and the like.
std::string_view caseName(AddinRuntimeContext context);

// "Unsupported add-in runtime context 0x3001.": the raw value as a signed number in lower-case
// hexadecimal, a negative one with its minus sign after the "0x" (-1 gives "0x-1").
std::string unsupportedRuntimeContextMessage(std::int32_t rawValue);

}  // namespace tavit::addin::core
