/*
 * Parses a version of exactly three integers separated by dots: "16.0.1" gives 16, 0 and 1.
 */
#include "tavit/addin/models/PowerPointVersion.h"

#include <algorithm>
#include <array>

#include "tavit/text/DecimalInteger.h"

namespace tavit::addin::models {

std::optional<PowerPointVersion> parsePowerPointVersion(std::string_view text) {
    std::array<std::int64_t, 3> numbers{};
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        // For the last component npos serves as the length, which takes the rest of the text.
        const std::string_view component =
            text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // Tested before the store below, so a fourth component never writes past the array.
        if (count == numbers.size())
            return std::nullopt;
        const auto number = platform::text::parse_decimal_integer(component);
        if (!number)
            return std::nullopt;
        numbers[count++] = *number;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // Rejects short texts: "16.0" ends with a count of 2.
    if (count != numbers.size())
        return std::nullopt;
    return PowerPointVersion{numbers[0], numbers[1], numbers[2]};
}

}  // namespace tavit::addin::models
