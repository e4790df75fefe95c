#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavit::addin::models {

struct PowerPointVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    friend bool operator==(const PowerPointVersion&, const PowerPointVersion&) = default;
};

// "16.89.1" gives (16, 89, 1). Exactly three parts separated by ".", each a decimal integer with an
// optional single "+" or "-" that fits a signed 64-bit integer; anything else gives nothing.
std::optional<PowerPointVersion> parsePowerPointVersion(std::string_view text);

}  // namespace tavit::addin::models
