#include "tavit/text/Codec.h"

#include <gtest/gtest.h>

#include <string>

namespace tavit::platform::text {
namespace {

using namespace std::string_literals;

constexpr char16_t R = 0xFFFD;
const std::string kReplacementUtf8 = "\xEF\xBF\xBD";

// Texts that both directions must convert into each other, strictly and leniently alike.
TEST(CodecTest, WellFormedTextsConvertBothWays) {
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"empty", "", u""},
        {"ASCII longer than a word", "plain ASCII text, several words long",
         u"plain ASCII text, several words long"},
        {"embedded NULs", "a\0b\0\0\0\0\0\0\0\0c"s, u"a\0b\0\0\0\0\0\0\0\0c"s},
        {"lowest 2-byte", "\xC2\x80", {0x0080}},
        {"highest 2-byte", "\xDF\xBF", {0x07FF}},
        {"2-byte before ASCII", "\xC3\xA9tude", u"\u00E9tude"},
        {"lowest 3-byte", "\xE0\xA0\x80", {0x0800}},
        {"below the surrogates", "\xED\x9F\xBF", {0xD7FF}},
        {"above the surrogates", "\xEE\x80\x80", {0xE000}},
        {"highest 3-byte", "\xEF\xBF\xBF", {0xFFFF}},
        {"lowest 4-byte", "\xF0\x90\x80\x80", {0xD800, 0xDC00}},
        {"highest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"sequence across a word boundary", "0123456\xC3\xA9", u"0123456\u00E9"},
        {"mixed", "price: 5\xE2\x82\xAC, caf\xC3\xA9 \xF0\x9F\x98\x80!",
         u"price: 5\u20AC, caf\u00E9 \U0001F600!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto wide = utf8_to_utf16(c.utf8);
        ASSERT_TRUE(wide.has_value()) << describe(wide.error());
        EXPECT_EQ(*wide, c.utf16);
        const auto narrow = utf16_to_utf8(c.utf16);
        ASSERT_TRUE(narrow.has_value()) << describe(narrow.error());
        EXPECT_EQ(*narrow, c.utf8);
        EXPECT_EQ(utf8_to_utf16_lenient(c.utf8), c.utf16);
        EXPECT_EQ(utf16_to_utf8_lenient(c.utf16), c.utf8);
        EXPECT_TRUE(is_valid_utf8(c.utf8));
    }
}

// The strict form names the first ill-formed sequence; the lenient form puts one U+FFFD for each maximal
// subpart (the longest start of a well-formed sequence, or else a single byte).
TEST(CodecTest, IllFormedUtf8IsRefusedOrReplacedPerMaximalSubpart) {
    struct Case {
        const char* what;
        std::string utf8;
        Utf8Error error;
        std::size_t offset;
        std::u16string lenient;
    };
    using E = Utf8Error;
    const Case cases[] = {
        {"lone continuation byte", "\x80", E::invalid_lead_byte, 0, {R}},
        {"byte never used", "ok\xFF", E::invalid_lead_byte, 2, {u'o', u'k', R}},
        {"stray byte between ASCII words", "01234567\x80wxyzwxyz", E::invalid_lead_byte, 8,
         u"01234567\uFFFDwxyzwxyz"},
        {"5-byte form", "\xF8\x88\x80\x80\x80", E::invalid_lead_byte, 0, {R, R, R, R, R}},
        {"overlong 2-byte", "\xC0\xAF", E::invalid_code_point, 0, {R, R}},
        {"overlong 2-byte at C1", "\xC1\xBF", E::invalid_code_point, 0, {R, R}},
        {"overlong 3-byte", "\xE0\x80\xAF", E::invalid_code_point, 0, {R, R, R}},
        {"overlong 4-byte", "\xF0\x80\x80\xAF", E::invalid_code_point, 0, {R, R, R, R}},
        {"high surrogate half", "\xED\xA0\x80", E::invalid_code_point, 0, {R, R, R}},
        {"low surrogate half", "x\xED\xBF\xBFy", E::invalid_code_point, 1, {u'x', R, R, R, u'y'}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", E::invalid_code_point, 0, {R, R, R, R}},
        {"lead above F4", "\xF5\x80\x80\x80", E::invalid_code_point, 0, {R, R, R, R}},
        {"2-byte truncated at end", "\xC3", E::truncated_sequence, 0, {R}},
        {"3-byte truncated at end", "a\xE2\x82", E::truncated_sequence, 1, {u'a', R}},
        {"4-byte truncated after ASCII words", "0123456789\xF0\x9F\x98", E::truncated_sequence, 10,
         u"0123456789\uFFFD"},
        {"truncated lead of a value too large", "\xF4\x90\x80", E::truncated_sequence, 0, {R, R, R}},
        {"ASCII where a continuation belongs", "\xC3(", E::invalid_continuation_byte, 0, {R, u'('}},
        {"NUL where a continuation belongs", "\xC3\0"s, E::invalid_continuation_byte, 0, {R, 0}},
        {"3-byte broken in the middle", "\xE2(\xA1", E::invalid_continuation_byte, 0, {R, u'(', R}},
        // The examples of the Unicode Standard for the maximal subpart practice.
        {"truncated and stray",
         "a\xF1\x80\x80\xE1\x80\xC2"
         "b\x80"
         "c\x80\xBF"
         "d",
         E::invalid_continuation_byte,
         1,
         {u'a', R, R, R, u'b', R, u'c', R, R, u'd'}},
        {"non-shortest forms",
         "\xC0\xAF\xE0\x80\xBF\xF0\x81\x82"
         "A",
         E::invalid_code_point,
         0,
         {R, R, R, R, R, R, R, R, u'A'}},
        {"surrogates",
         "\xED\xA0\x80\xED\xBF\xBF\xED\xAF"
         "A",
         E::invalid_code_point,
         0,
         {R, R, R, R, R, R, R, R, u'A'}},
        {"other ill-formed",
         "\xF4\x91\x92\x93\xFF"
         "A\x80\xBF"
         "B",
         E::invalid_code_point,
         0,
         {R, R, R, R, R, u'A', R, R, u'B'}},
        {"truncated sequences",
         "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF"
         "A",
         E::invalid_continuation_byte,
         0,
         {R, R, R, R, u'A'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto strict = utf8_to_utf16(c.utf8);
        ASSERT_FALSE(strict.has_value());
        EXPECT_EQ(describe(strict.error()), describe(c.error));
        EXPECT_EQ(strict.error().offset, c.offset);
        EXPECT_EQ(utf8_to_utf16_lenient(c.utf8), c.lenient);
        EXPECT_FALSE(is_valid_utf8(c.utf8));
    }
}

TEST(CodecTest, UnpairedSurrogatesAreRefusedOrReplaced) {
    struct Case {
        const char* what;
        std::u16string utf16;
        Utf16Error error;
        std::size_t offset;
        std::string lenient;
    };
    using E = Utf16Error;
    const Case cases[] = {
        {"high alone", {0xD800}, E::unpaired_high_surrogate, 0, kReplacementUtf8},
        {"high before ASCII",
         {u'a', 0xD800, u'b'},
         E::unpaired_high_surrogate,
         1,
         "a" + kReplacementUtf8 + "b"},
        {"high at the end after ASCII words", u"abcdefgh\xDBFF", E::unpaired_high_surrogate, 8,
         "abcdefgh" + kReplacementUtf8},
        {"high among ASCII words", u"abcd\xD800wxyz", E::unpaired_high_surrogate, 4,
         "abcd" + kReplacementUtf8 + "wxyz"},
        {"high before a pair",
         {0xD800, 0xD800, 0xDC00},
         E::unpaired_high_surrogate,
         0,
         kReplacementUtf8 + "\xF0\x90\x80\x80"},
        {"low alone", {0xDC00, u'a'}, E::unpaired_low_surrogate, 0, kReplacementUtf8 + "a"},
        {"low before high",
         {0xDFFF, 0xDBFF},
         E::unpaired_low_surrogate,
         0,
         kReplacementUtf8 + kReplacementUtf8},
        {"low after a pair",
         {0xD83D, 0xDE00, 0xDE00},
         E::unpaired_low_surrogate,
         2,
         "\xF0\x9F\x98\x80" + kReplacementUtf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto strict = utf16_to_utf8(c.utf16);
        ASSERT_FALSE(strict.has_value());
        EXPECT_EQ(describe(strict.error()), describe(c.error));
        EXPECT_EQ(strict.error().offset, c.offset);
        EXPECT_EQ(utf16_to_utf8_lenient(c.utf16), c.lenient);
    }
}

// Callers that cannot go on with a refused text take value(), which throws as the standard converters do.
TEST(CodecTest, ValueOfARefusedTextThrowsItsDescription) {
    try {
        (void)utf8_to_utf16("ab\xE2\x82").value();
        FAIL() << "no exception";
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "truncated UTF-8 sequence");
    }
    EXPECT_THROW((void)utf16_to_utf8(u"\xDC00").value(), std::range_error);
    EXPECT_EQ(utf8_to_utf16("ok").value(), u"ok");
}

// Every scalar value, in one text: both directions give it back, and its UTF-8 has the length the
// encoding form prescribes (1 byte below U+0080, 2 below U+0800, 3 below U+10000, 4 above).
TEST(CodecTest, EveryScalarValueRoundTrips) {
    std::u16string all;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        if (cp < 0x10000) {
            all.push_back(static_cast<char16_t>(cp));
        } else {
            all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    const auto utf8 = utf16_to_utf8(all);
    ASSERT_TRUE(utf8.has_value());
    EXPECT_EQ(utf8->size(),
              std::size_t{0x80 * 1 + (0x800 - 0x80) * 2 + (0x10000 - 0x800 - 0x800) * 3 + 0x100000 * 4});
    EXPECT_TRUE(is_valid_utf8(*utf8));
    EXPECT_EQ(utf16_to_utf8_lenient(all), *utf8);
    const auto back = utf8_to_utf16(*utf8);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
    EXPECT_EQ(utf8_to_utf16_lenient(*utf8), all);
}

}  // namespace
}  // namespace tavit::platform::text

namespace tavit::platform::text {
namespace {

TEST(Utf8Lenient, KeepsWellFormedTextAndCountsReplacementsAsTheLenientForms) {
    const std::pair<std::string, std::string> cases[] = {
        {"PowerPoint 16.84", "PowerPoint 16.84"}, {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xC3\x28", "a\xEF\xBF\xBD("},          {"\xED\xA0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(utf8_lenient(input), expected);
        EXPECT_TRUE(is_valid_utf8(utf8_lenient(input)));
    }
}

// The shown form agrees with the lenient one, character for character, where the text holds no control
// character; every byte string comes out valid, whatever it held. Appended, made in place and measured alike.
TEST(Utf8Shown, IsTheLenientTextWhereItHoldsNoControlCharacter) {
    const std::string inputs[] = {
        "",
        "plain",
        "caf\xC3\xA9",
        "caf\xE9 \xFC\x80",
        "\xF0\x9F\x98",
        "a\xC3\x28\xED\xA0\x80"s,
        std::string(3000, '\xFC'),
        "\xF0\x9F\x98\x80 \xE2\x80\xA8 \xC2\xA0 \xC2\xA1 \xC3\xBF",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(::testing::PrintToString(input));
        const std::string expected = utf8_lenient(input);
        EXPECT_EQ(utf8_shown(input), expected);
        EXPECT_EQ(utf8_shown_size(input), expected.size());
        EXPECT_EQ(is_utf8_shown(input), expected == input);
        std::string appended = "kept ";
        append_utf8_shown(appended, input);
        EXPECT_EQ(appended, "kept " + expected);
        std::string made = "kept \0"s + input;
        make_utf8_shown(made, 6);
        EXPECT_EQ(made, "kept \0"s + expected);
    }
}

// A control character other than the tab and the line breaks is shown as U+FFFD, one for each: NUL, the
// other C0 controls, DEL and the C1 controls, as a terminal would act on them (an escape sequence, a bell, a
// backspace) or a text system would end a text at them. The tab, LF, VT, FF, CR and NEL stay, and so does
// everything printable beside them.
TEST(Utf8Shown, ShowsEachControlCharacterButTheTabAndTheLineBreaksAsTheReplacementCharacter) {
    const std::string r = kReplacementUtf8;
    const std::pair<std::string, std::string> cases[] = {
        {"Response: I\0n\0t\0"s, "Response: I" + r + "n" + r + "t" + r},
        {"\0"s, r},
        {"a\xC3\x28\0\xED\xA0\x80"s, "a" + r + "(" + r + r + r + r},
        {"\x1B[2J\x1B[1;31mred\x1B]0;title\x07 back\x08\x08 del\x7F",
         r + "[2J" + r + "[1;31mred" + r + "]0;title" + r + " back" + r + r + " del" + r},
        {"\x01\x02\x03\x04\x05\x06\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1C\x1D\x1E\x1F",
         [&] {
             std::string all;
             for (int i = 0; i < 23; ++i) {
                 all += r;
             }
             return all;
         }()},
        {"tab\there\nLF\vVT\fFF\rCR\r\nCRLF", "tab\there\nLF\vVT\fFF\rCR\r\nCRLF"},
        // C1: CSI (U+009B) and OSC (U+009D) as UTF-8, and U+0080 and U+009F at the ends of the range; NEL
        // stays.
        {"\xC2\x9B"
         "2J \xC2\x9D"
         "0;t \xC2\x80\xC2\x9F \xC2\x85next",
         r + "2J " + r + "0;t " + r + r + " \xC2\x85next"},
        // The same bytes not as UTF-8: ill-formed, one U+FFFD each.
        {"\x9B"
         "2J\x85",
         r + "2J" + r},
        {"printable ~ and \xC2\xA0 stay", "printable ~ and \xC2\xA0 stay"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(input));
        EXPECT_EQ(utf8_shown(input), expected);
        EXPECT_EQ(utf8_shown_size(input), expected.size());
        EXPECT_EQ(is_utf8_shown(input), expected == input);
        EXPECT_TRUE(is_utf8_shown(expected));
    }
}

// Every byte that is no printable ASCII is found wherever it stands among printable ones, whether the text
// is looked at a word at a time or a byte at a time there.
TEST(Utf8Shown, FindsAControlCharacterAtEveryPlaceOfALine) {
    const std::string r = kReplacementUtf8;
    for (int byte = 0; byte < 0x80; ++byte) {
        const bool printable = byte >= 0x20 && byte < 0x7F;
        const bool kept = byte == '\t' || (byte >= '\n' && byte <= '\r');
        for (std::size_t at = 0; at < 24; ++at) {
            std::string line(24, 'x');
            line[at] = static_cast<char>(byte);
            std::string expected = line;
            if (!printable && !kept) {
                expected.replace(at, 1, r);
            }
            ASSERT_EQ(utf8_shown(line), expected) << "byte " << byte << " at " << at;
            ASSERT_EQ(is_utf8_shown(line), expected == line) << "byte " << byte << " at " << at;
        }
    }
}

// A cut never ends inside a well-formed character; ill-formed bytes, which make no character, are cut where
// the cut falls.
TEST(Utf8Prefix, EndsBetweenCharacters) {
    const struct {
        std::string text;
        std::size_t most;
        std::size_t kept;
    } cases[] = {
        {"abc", 5, 3},
        {"abc", 3, 3},
        {"ab\xC3\xA9", 3, 2},
        {"ab\xC3\xA9", 4, 4},
        {"a\xE2\x80\xA6", 2, 1},
        {"a\xE2\x80\xA6", 3, 1},
        {"a\xF0\x9F\x98\x80"
         "b",
         4, 1},
        {"a\xF0\x9F\x98\x80"
         "b",
         5, 5},
        {"caf\xE9s", 4, 4},
        {"\x80\x80\x80\x80\x80", 3, 3},
        {"a\xC3\x28", 2, 2},
    };
    for (const auto& [text, most, kept] : cases) {
        SCOPED_TRACE(::testing::PrintToString(text) + " at " + std::to_string(most));
        EXPECT_EQ(utf8_prefix(text, most), text.substr(0, kept));
    }
}

}  // namespace
}  // namespace tavit::platform::text
