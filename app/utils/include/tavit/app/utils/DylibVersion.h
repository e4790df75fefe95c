// The version stamp of a dynamic library: major (bits 31-16), minor (15-8) and patch (7-0) in one word.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace tavit::app::utils {

struct DylibVersion {
    std::uint32_t raw = 0;

    // Versions order as their packed words, so 2.0.0 comes after 1.255.255.
    friend auto operator<=>(const DylibVersion&, const DylibVersion&) = default;

    std::uint32_t major() const { return raw >> 16; }
    std::uint32_t minor() const { return (raw >> 8) & 0xFF; }
    std::uint32_t patch() const { return raw & 0xFF; }

    // "major.minor.patch" in decimal, e.g. 1.14.1.
    std::string description() const;
};

}  // namespace tavit::app::utils
