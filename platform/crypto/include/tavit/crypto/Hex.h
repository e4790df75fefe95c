// Lower-case hexadecimal text of bytes, as deployment values and key files write keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavit::platform::crypto {

std::string to_hex(std::string_view bytes);
// Nothing for an odd length or any character that is not a hexadecimal digit (either case).
std::optional<std::string> from_hex(std::string_view text);

}  // namespace tavit::platform::crypto
