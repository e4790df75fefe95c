#include <gtest/gtest.h>

#include "tavit/text/Trim.h"

namespace tavit::platform::text {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAndLineBreaksAtBothEndsOnly) {
    const struct {
        std::string_view text;
        std::string_view trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {" 16.80 ", "16.80"},
        {"\n  12\n", "12"},
        {"a b", "a b"},
        {"\xC2\xA0"
         "12\xE2\x80\xA8",
         "12"},                              // no-break space, line separator
        {"\xE3\x80\x80x\xE2\x80\x83", "x"},  // ideographic space, em space
        {"\xC2\x85x\x0B", "x"},              // next line, vertical tab
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not white space
        {"x\xC3\xA0", "x\xC3\xA0"},          // a letter ending in 0xA0 stays
        {"\xA0x\xA0", "\xA0x\xA0"},          // stray continuation bytes are text
        {"\xE2\x80", "\xE2\x80"},            // a cut character is text
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_whitespace_and_newlines(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace tavit::platform::text
