// Random identifiers.
#pragma once

#include <string>

namespace tavit::platform::system {

// A random (version 4) UUID as 36 lower-case characters: 8-4-4-4-12 hexadecimal digits with hyphens.
std::string RandomUuidText();

}  // namespace tavit::platform::system
