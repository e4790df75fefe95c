/*
 * Checks that a version text parses only as three signed 64-bit decimal numbers separated by dots,
 * and otherwise gives nullopt. A part may carry one sign and leading zeros, so "16.-1.007" reads
 * as 16, -1, 7.
 */
#include "tavit/addin/models/PowerPointVersion.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavit::addin::models {
namespace {

TEST(ParsePowerPointVersion, ReadsExactlyThreeDecimalParts) {
    // The limits are themselves valid parts. One above the maximum, 9223372036854775808, must give
    // nullopt and not wrap round to a negative number.
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* text;
        std::optional<PowerPointVersion> expected;
    } cases[] = {
        {"16.89.1", PowerPointVersion{16, 89, 1}},
        {"+16.89.1", PowerPointVersion{16, 89, 1}},
        {"16.-1.007", PowerPointVersion{16, -1, 7}},
        {"9223372036854775807.0.-9223372036854775808", PowerPointVersion{kMax, 0, kMin}},
        {"16.89", std::nullopt},
        {"16.89.1.2", std::nullopt},
        {"16..1", std::nullopt},
        {"16.x.1", std::nullopt},
        {"", std::nullopt},
        {"..", std::nullopt},
        {"16.89.", std::nullopt},
        {"16.89.1 ", std::nullopt},
        {" 16.89.1", std::nullopt},
        {"16.+.1", std::nullopt},
        {"16.++1.1", std::nullopt},
        {"16.+-1.1", std::nullopt},
        {"16.0x1.1", std::nullopt},
        {"9223372036854775808.0.0", std::nullopt},
        {"16.\xD9\xA1.1", std::nullopt},  // an Arabic-Indic digit is not an ASCII digit
    };
    // EXPECT keeps the loop going, and the streamed text tells which case failed.
    for (const auto& testCase : cases)
        EXPECT_EQ(parsePowerPointVersion(testCase.text), testCase.expected) << testCase.text;
}

}  // namespace
}  // namespace tavit::addin::models
