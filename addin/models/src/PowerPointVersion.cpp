#include "tavit/addin/models/PowerPointVersion.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace tavit::addin::models {

namespace {

std::optional<std::int64_t> parseComponent(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes a "-" but no "+"; the minus stays so that the most negative value still fits.
    const std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<PowerPointVersion> parsePowerPointVersion(std::string_view text) {
    std::array<std::int64_t, 3> numbers{};
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view component =
            text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (count == numbers.size())
            return std::nullopt;
        const auto number = parseComponent(component);
        if (!number)
            return std::nullopt;
        numbers[count++] = *number;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (count != numbers.size())
        return std::nullopt;
    return PowerPointVersion{numbers[0], numbers[1], numbers[2]};
}

}  // namespace tavit::addin::models
