// What refusing a text costs: a fault inside a string or a number of megabytes is found in one pass and told
// with a few bytes of the token, never with a copy of it. Counted in bytes allocated while refusing, which no
// machine's load changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tavit/common/records/JsonText.h"

namespace {

// Bytes allocated by this thread while counting is on.
thread_local bool tCounting = false;
thread_local std::size_t tAllocated = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (tCounting) {
        tAllocated += size;
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace tavit::common {
namespace {

TEST(JsonTextRefusalTest, AFaultInALongTokenIsToldWithAFewBytesOfItWithoutCopyingIt) {
    const std::size_t length = 8u << 20;
    const std::string a(length, 'a');
    const std::string blanks(length, ' ');
    const std::string after = std::to_string(length + 1);
    const struct {
        const char* name;
        std::string text;
        std::string description;
    } cases[] = {
        {"an unterminated string", R"({"id":")" + a, "Unterminated string at byte 6"},
        {"a control character at a string's end", "[\"" + a + "\x01\"]",
         "A control character inside a string at byte 1"},
        {"an invalid escape at a string's end", "\"" + a + "\\x\"",
         "An invalid escape inside a string at byte 0"},
        {"a lone surrogate at a string's end", "\"" + a + "\\ud800\"",
         "A high surrogate without a low one inside a string at byte 0"},
        {"a byte that is not UTF-8 at a string's end", "\"" + a + "\xC3\"",
         "A string that is not UTF-8 at byte 0"},
        {"a number of 8 MiB digits", std::string(length, '7'),
         "A number longer than 1024 characters at byte 0"},
        {"a number with a fault at its end", "[0." + std::string(length, '7') + "e]",
         "A number longer than 1024 characters at byte 1"},
        // The parser's reason copies the blanks before the token it stops at.
        {"blanks, then a byte that starts no value", "[" + blanks + "x]",
         "Unexpected character at byte " + after},
        {"blanks, then the end", "[" + blanks, "Unexpected end of the text at byte " + after},
        {"blanks, then a closing of the wrong kind", "[1" + blanks + "}",
         "Expected ',' or ']' at byte " + std::to_string(length + 2)},
        {"blanks, then a value where a name goes", "{" + blanks + "1}",
         "Expected a member's name at byte " + after},
        {"blanks, then a broken literal", "[" + blanks + "nul]", "An invalid literal at byte " + after},
        {"blanks, then a second value", "1" + blanks + "2", "Text after the value at byte " + after},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string description;
        tAllocated = 0;
        tCounting = true;
        try {
            (void)parseJsonText(c.text);
        } catch (const DecodingError& error) {
            tCounting = false;
            description = error.description();
        }
        tCounting = false;
        // The parser copied such a token into its reason twice, and the reason once more into the error.
        EXPECT_LT(tAllocated, std::size_t{4096});
        EXPECT_TRUE(description.starts_with("The given data was not valid JSON. " + c.description + ": '"))
            << description;
        EXPECT_LE(description.size(), std::size_t{160}) << description;
        // The reason quotes a few bytes from the fault: none of the blanks before it.
        EXPECT_EQ(description.find("   "), std::string::npos) << description;
    }
    // Read whole, the same string and a number of the longest length.
    EXPECT_EQ(parseJsonText(R"({"id":")" + a + "\"}")["id"].get_ref<const std::string&>().size(), length);
    EXPECT_EQ(parseJsonText("[1" + std::string(kJsonLongestNumber - 7, '0') + "e-1016]")[0].get<double>(),
              10.0);
}

TEST(JsonTextRefusalTest, TheLongestNumberIsReadAtItsBoundAndRefusedOneCharacterPastIt) {
    EXPECT_EQ(kJsonLongestNumber, 1'024u);
    const struct {
        std::string number;
        double value;
    } cases[] = {
        {"0." + std::string(1'022, '0'), 0.0},
        {"1" + std::string(1'017, '0') + "e-1016", 10.0},
        {"-" + std::string(1'018, '1').insert(1, ".") + "e-04", -1.1111111111111111e-4},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.number.size(), 1'024u);
        EXPECT_DOUBLE_EQ(parseJsonText("[" + c.number + "]")[0].get<double>(), c.value) << c.number;
        // One character more: a digit of the fraction, or of the exponent's leading zeros.
        const std::string longer = c.number.find('e') == std::string::npos
                                       ? c.number + "0"
                                       : c.number.substr(0, 2) + "0" + c.number.substr(2);
        ASSERT_EQ(longer.size(), 1'025u);
        try {
            (void)parseJsonText("[" + longer + "]");
            ADD_FAILURE() << "read a number of 1,025 characters";
        } catch (const DecodingError& error) {
            EXPECT_TRUE(error.description().starts_with(
                "The given data was not valid JSON. A number longer than 1024 characters at byte 1: '"))
                << error.description();
        }
    }
}

TEST(JsonTextRefusalTest, AListPastItsBoundIsRefusedHavingBuiltOnlyWhatCameBeforeIt) {
    // 257 tags, then 300,000 more (4.9 MB): what the refusal allocates is what the first 256 took, not the
    // 60 MB the whole object takes to build.
    std::string tags = "{";
    for (std::size_t i = 0; i < 300'257; ++i)
        tags += (i == 0 ? "\"T" : ",\"T") + std::to_string(i) + "\":\"v\"";
    tags += "}";
    const JsonTextBounds bounds{.lists = {{{}, 256, "tags"}}};
    tAllocated = 0;
    tCounting = true;
    try {
        (void)parseJsonText(tags, bounds);
        tCounting = false;
        ADD_FAILURE() << "read";
    } catch (const DecodingError& error) {
        tCounting = false;
        EXPECT_EQ(error.description(), "Refused a list of more than 256 tags, the most one call may carry.");
    }
    EXPECT_LT(tAllocated, std::size_t{256} << 10);
}

TEST(JsonTextRefusalTest, TheCheckOfTokensEndsTheTextWhereTheParserDoes) {
    // The parser takes a NUL byte outside a string for the end of the text; what follows is never read, an
    // unterminated string included (as a fuzzer sent it).
    using namespace std::string_literals;
    EXPECT_EQ(parseJsonText("2\0\0\0{\"updateSessionId\": \"}"s), 2);
    EXPECT_THROW(parseJsonText("[\"a\0\"]"s), DecodingError);
}

}  // namespace
}  // namespace tavit::common
