#include "tavit/text/Quote.h"

#include <gtest/gtest.h>

#include <string>

namespace tavit::platform::text {
namespace {

TEST(QuoteTest, KeepsShortTextWholeAndCutsLongTextAtACharacterStart) {
    EXPECT_EQ(quote("7777"), "7777");
    EXPECT_EQ(quote(std::string(320, 'a')), std::string(320, 'a'));
    // 8 MiB of an id: 317 bytes of it and the ellipsis.
    EXPECT_EQ(quote(std::string(8 << 20, '7')), std::string(317, '7') + "\xE2\x80\xA6");
    // "é" is two bytes: byte 317 is the second of the 159th "é", which is left out whole.
    std::string accented;
    for (int i = 0; i < 400; ++i) {
        accented += "\xC3\xA9";
    }
    const std::string cut = quote(accented);
    EXPECT_EQ(cut, accented.substr(0, 316) + "\xE2\x80\xA6");
    EXPECT_EQ(quote("abcdef", 5), "ab\xE2\x80\xA6");
}

}  // namespace
}  // namespace tavit::platform::text
