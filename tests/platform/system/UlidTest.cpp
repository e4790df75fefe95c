/*
 * Checks the text form of time-ordered random identifiers: 10 characters of time, then 16 random
 * ones.
 */
#include "tavit/system/Ulid.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tavit::platform::system {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

TEST(UlidTest, EncodesTheMillisecondsFirstThenRandomBitsInCrockfordsAlphabet) {
    // 1469918176385 ms is "01ARYZ6S41" in the format's published example.
    const system_clock::time_point at{milliseconds(1469918176385)};
    const std::string first = RandomUlidText(at);
    const std::string second = RandomUlidText(at);
    ASSERT_EQ(first.size(), 26U);
    EXPECT_EQ(first.substr(0, 10), "01ARYZ6S41");
    EXPECT_EQ(second.substr(0, 10), "01ARYZ6S41");
    // Both share one millisecond, so the random part alone tells them apart.
    EXPECT_NE(first.substr(10), second.substr(10));
    // The alphabet rises in character order, which is what lets text order follow time order.
    EXPECT_EQ(first.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos);

    // Later times sort later as text.
    EXPECT_LT(first, RandomUlidText(at + milliseconds(1)));
    EXPECT_EQ(RandomUlidText(system_clock::time_point{}).substr(0, 10), "0000000000");
}

}  // namespace
}  // namespace tavit::platform::system
