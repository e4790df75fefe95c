/*
 * Checks the decoding of bytes in a named encoding to UTF-8 under a size limit. Failure comes back
 * as one of three errors: an unknown name, bytes that the encoding cannot map, or a result that is
 * too long.
 */
#include "tavit/text/Charset.h"

#include <gtest/gtest.h>

#include <string>

namespace tavit::platform::text {
namespace {

using namespace std::string_literals;

// Names are ICU's and its aliases'; bytes decode exactly to their characters, or fail where the encoding
// maps none, and the result never passes its bound.
TEST(CharsetTest, DecodesByAnyKnownNameWithinTheBound) {
    // A pair of surrogates astride the decoder's pieces of 8,192 units: U+1F600 after 8,191 'a's.
    std::string astride;
    // In UTF-16LE an 'a' is the byte pair 61 00. After 8,191 of them the high surrogate D83D is
    // unit 8,192 and the low one DE00 starts the next piece.
    for (int i = 0; i < 8191; ++i) {
        astride.append("a\0"s);
    }
    astride.append("\x3D\xD8\x00\xDE"s);
    // The bound counts bytes of UTF-8 output, not input: three bytes of E9 become six, which fit
    // in 6 but not in 5. The error field matters only in cases without a decoded text.
    const struct {
        const char* name;
        std::string bytes;
        std::size_t most_bytes;
        std::optional<std::string> decoded;
        CharsetError error;
    } cases[] = {
        {"utf8", "caf\xC3\xA9", 100, "caf\u00E9", {}},
        {"ASCII", "plain", 100, "plain", {}},
        {"us-ascii", "caf\xE9", 100, std::nullopt, CharsetError::undecodable},
        {"latin1", "caf\xE9", 100, "caf\u00E9", {}},
        {"ISO-8859-1", "\xFF", 100, "\u00FF", {}},
        {"windows-1252", "\x80 \x93q\x94 caf\xE9", 100, "\u20AC \u201Cq\u201D caf\u00E9", {}},
        {"UTF-16LE", "a\0\x3D\xD8\x00\xDE"s, 100, "a\U0001F600", {}},
        {"UTF-16LE", "a\0\x3D\xD8"s, 100, std::nullopt, CharsetError::undecodable},
        {"UTF-16LE", astride, 9000, std::string(8191, 'a') + "\U0001F600", {}},
        {"UTF-8", "caf\xE9", 100, std::nullopt, CharsetError::undecodable},
        {"ISO-8859-1", "\xE9\xE9\xE9", 6, "\u00E9\u00E9\u00E9", {}},
        {"ISO-8859-1", "\xE9\xE9\xE9", 5, std::nullopt, CharsetError::too_long},
        {"no-such-encoding", "a", 100, std::nullopt, CharsetError::unknown},
        {"", "a", 100, std::nullopt, CharsetError::unknown},
        {"ISO-8859-1,swaplfnl", "a", 100, std::nullopt, CharsetError::unknown},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_charset(c.bytes, c.name, c.most_bytes);
        if (c.decoded) {
            EXPECT_EQ(decoded.value_or("(failed)"), *c.decoded) << c.name;
        } else {
            // The check stops the test on an unexpected success, since error() may be read only
            // after a failure.
            ASSERT_FALSE(decoded) << c.name;
            EXPECT_EQ(decoded.error(), c.error) << c.name;
        }
    }
    EXPECT_EQ(charset_name("latin1"), "ISO-8859-1");
    EXPECT_EQ(charset_name("utf8"), "UTF-8");
    EXPECT_EQ(charset_name("x-unknown"), std::nullopt);
}

}  // namespace
}  // namespace tavit::platform::text
