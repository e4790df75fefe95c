/*
 * Writes a floating-point number as the shortest decimal text that reads back to the same value.
 */
#include "tavit/text/DecimalNumber.h"

#include <charconv>
#include <system_error>

namespace tavit::platform::text {

namespace {

template <typename Number>
std::string shortest(Number value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // 3.0 comes out as "3" and becomes "3.0"; the "n" leaves "inf" and "nan" alone.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

}  // namespace

std::string shortest_decimal_text(double value) {
    return shortest(value);
}

// Not widened to double, which would turn 0.1f into "0.10000000149011612".
std::string shortest_decimal_text(float value) {
    return shortest(value);
}

}  // namespace tavit::platform::text
