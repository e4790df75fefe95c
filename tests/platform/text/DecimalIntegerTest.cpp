#include "tavit/text/DecimalInteger.h"

#include <gtest/gtest.h>

namespace tavit::platform::text {
namespace {

TEST(DecimalIntegerTest, OnlyASignAndAsciiDigitsWithin64BitsAreANumber) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"12", 12},
        {"+12", 12},
        {"-12", -12},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"+-5", std::nullopt},
        {"12.0", std::nullopt},
        {"1e3", std::nullopt},
        {"\xD9\xA1\xD9\xA2", std::nullopt},  // Arabic-Indic digits
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_decimal_integer(text), expected) << text;
    }
}

}  // namespace
}  // namespace tavit::platform::text
