// Lower-case hexadecimal text of bytes, as deployment values and key files write keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavit::platform::crypto {

std::string to_hex(std::string_view bytes);
// Nothing for an odd length or any character that is not a hexadecimal digit (either case).
std::optional<std::string> from_hex(std::string_view text);
// The value of one hexadecimal digit (either case), or -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace tavit::platform::crypto
