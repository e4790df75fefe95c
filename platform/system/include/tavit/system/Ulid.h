// Lexicographically sortable identifiers: the time of their making in milliseconds, then randomness.
#pragma once

#include <chrono>
#include <string>

namespace tavit::platform::system {

// A new ULID in its 26-character text form (Crockford's base 32, upper case): 48 bits of milliseconds
// since 1970 at `now`, then 80 random bits from the system's random source.
std::string RandomUlidText(std::chrono::system_clock::time_point now);

}  // namespace tavit::platform::system
