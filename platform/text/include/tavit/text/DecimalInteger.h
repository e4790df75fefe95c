// Whole decimal numbers as stored values and feeds write them: an optional "+" or "-", then ASCII digits
// only, within 64 bits. Nothing else is a number: no blank, no second sign, no fraction, no other digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavit::platform::text {

std::optional<std::int64_t> parse_decimal_integer(std::string_view text);

}  // namespace tavit::platform::text
