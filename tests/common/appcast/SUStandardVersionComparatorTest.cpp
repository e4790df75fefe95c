#include "tavit/common/appcast/SUStandardVersionComparator.h"

#include <gtest/gtest.h>

#include <string>

namespace tavit::common::appcast {
namespace {

struct Row {
    std::string a;
    std::string b;
    int expected;
};

int compare(const std::string& a, const std::string& b) {
    return static_cast<int>(SUStandardVersionComparator::defaultComparator().compareVersion(a, b));
}

// Every row is checked both ways: swapping the versions must flip the order.
void expect_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        EXPECT_EQ(compare(row.a, row.b), row.expected) << "'" << row.a << "' vs '" << row.b << "'";
        EXPECT_EQ(compare(row.b, row.a), -row.expected) << "'" << row.b << "' vs '" << row.a << "'";
    }
}

TEST(SUStandardVersionComparatorTest, OrdersTheWorkedExamples) {
    expect_rows({
        {"1.0", "1.0.0", 0},
        {"1.0", "1.1", -1},
        {"1.10", "1.9", +1},
        {"01.2", "1.2", 0},
        {"1.0b1", "1.0", -1},
        {"1.0b2", "1.0b10", -1},
        {"1.0a1", "1.0b1", -1},
        {"1.0rc1", "1.0b1", +1},
        {"1.0B1", "1.0b1", -1},
        {"1.0.1", "1.0b1", +1},
        {"1.a", "1.1", -1},
        {"1", "1a", +1},
        {"1", "1.", 0},
        {"1.0b", "1.0.b", 0},
        {"1..0", "1.0", -1},
        {"10", "9.9.9", +1},
        {"2.0-beta", "2.0", 0},
        {"2.0-beta", "2.0.1", -1},
        {"1.0 (123)", "1.0 (124)", -1},
        {"1.0 beta", "1.0", +1},
        {"", "", 0},
        {"", "1", -1},
        {"", "a", +1},
    });
}

TEST(SUStandardVersionComparatorTest, NumbersBeyondSixtyFourBitsSaturate) {
    expect_rows({
        {"99999999999999999999", "99999999999999999998", 0},
        {"1.99999999999999999999", "1.9223372036854775807", 0},
        {"1.99999999999999999999", "1.9223372036854775806", +1},
        {"9223372036854775807", "9223372036854775806", +1},
    });
}

TEST(SUStandardVersionComparatorTest, SeparatorsAndDashes) {
    expect_rows({
        // Separators of any kind agree with one another at the same index.
        {"a.1", "a,1", 0},
        {"1.0 b", "1.0,b", 0},
        // Any separator but the period ends the numeric prefix, and that side is padded past it.
        {"1.0", "1,0", -1},
        {"1 0", "1.0", +1},
        {"1.0,1", "1.0.1", -1},
        // Only the ASCII hyphen-minus ends a version; an en dash is punctuation.
        {"2.0\u2013beta", "2.0", +1},
        {"2.0\u20131", "2.0\u20132", -1},
        {"2.0-1", "2.0-2", 0},
        {"-1", "1", -1},
        // A number beats a separator.
        {"1.1", "1..", +1},
    });
}

TEST(SUStandardVersionComparatorTest, DigitsOfOtherScriptsCountByValue) {
    // U+0661 and U+0662 are ARABIC-INDIC DIGIT ONE and TWO.
    expect_rows({
        {"\u0661.\u0662", "1.2", 0},
        {"\u0662", "1", +1},
    });
}

}  // namespace
}  // namespace tavit::common::appcast
