#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavit::addin::updates {

// The strict decimal reading of build numbers and byte lengths: an optional leading "+" or "-", one or more
// ASCII digits and nothing else, within a signed 64-bit integer. No white space, no dots, no other digits.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

}  // namespace tavit::addin::updates
