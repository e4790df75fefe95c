// Random identifiers.
#pragma once

#include <string>
#include <string_view>

namespace tavit::platform::system {

// A random (version 4) UUID as 36 lower-case characters: 8-4-4-4-12 hexadecimal digits with hyphens.
std::string RandomUuidText();

// True for UUID text in that form, with hexadecimal digits of either case: nothing else, so the text can
// stand in a URL path or a file name as it is.
bool IsUuidText(std::string_view text);

}  // namespace tavit::platform::system
