#include <gtest/gtest.h>

#include "tavit/text/Graphemes.h"

namespace tavit::platform::text {
namespace {

TEST(Graphemes, CountsWhatAReaderSeesAsOneCharacter) {
    const struct {
        std::string_view text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"Hello", 5},
        {"Caf\xC3\xA9 \xE2\x98\x95", 6},                 // "Café ☕": 9 bytes
        {"e\xCC\x81", 1},                                // e + combining acute accent
        {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xAD", 1},         // flag: two regional indicators
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"  // woman technologist (ZWJ sequence)
         "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",             // thumbs up with a skin tone
         2},
        {"a\r\nb", 3},     // CR LF is one cluster
        {"x\xFF\xC3", 3},  // ill-formed bytes: one U+FFFD each
    };
    for (const auto& c : cases)
        EXPECT_EQ(count_graphemes(c.text), c.count) << c.text;
}

TEST(Graphemes, FirstGraphemesNeverSplitACharacter) {
    const struct {
        std::string_view text;
        std::size_t count;
        std::string_view first;
    } cases[] = {
        {"a1b2c3d4e5", 7, "a1b2c3d"},
        {"abc", 7, "abc"},
        {"", 7, ""},
        {"abc", 0, ""},
        {"e\xCC\x81"
         "e\xCC\x81"
         "x",
         2,
         "e\xCC\x81"
         "e\xCC\x81"},  // two accented e, 6 bytes
        {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xAD"
         "z",
         1, "\xF0\x9F\x87\xA8\xF0\x9F\x87\xAD"},  // a whole flag
        {"x\xFFy", 2, "x\xEF\xBF\xBD"},           // an ill-formed byte reads as U+FFFD
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_graphemes(c.text, c.count), c.first) << c.text << " / " << c.count;
}

}  // namespace
}  // namespace tavit::platform::text
