#include "tavit/text/DecimalNumber.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavit::platform::text {
namespace {

TEST(DecimalNumber, ShortestTextWithAFractionAfterWholeNumbers) {
    EXPECT_EQ(shortest_decimal_text(960.0), "960.0");
    EXPECT_EQ(shortest_decimal_text(0.75), "0.75");
    EXPECT_EQ(shortest_decimal_text(-3.0), "-3.0");
    EXPECT_EQ(shortest_decimal_text(1e21), "1e+21");
    EXPECT_EQ(shortest_decimal_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(shortest_decimal_text(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(shortest_decimal_text(4.0f / 3.0f), "1.3333334");
    EXPECT_EQ(shortest_decimal_text(960.0f), "960.0");
}

}  // namespace
}  // namespace tavit::platform::text
