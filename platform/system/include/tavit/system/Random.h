// Bytes from the system's random source, for secrets and identifiers.
#pragma once

#include <cstddef>
#include <span>

namespace tavit::platform::system {

// Fills every byte; false when the source fails (it never falls back to a weaker one).
bool fill_random(std::span<unsigned char> bytes);

}  // namespace tavit::platform::system
