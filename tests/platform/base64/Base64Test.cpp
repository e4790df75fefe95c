/*
 * Checks that encode and decode undo each other for the padding cases and for arbitrary bytes, and
 * that decode returns no value for text with missing or misplaced padding, whitespace or
 * characters of the URL-safe alphabet.
 */
#include "tavit/base64/Base64.h"

#include <gtest/gtest.h>

namespace tavit::platform::base64 {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The test vectors of RFC 4648, both ways.
TEST(Base64Test, RfcVectorsRoundTrip) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(encode(bytes(plain)), encoded);
        ASSERT_TRUE(decode(encoded).has_value()) << encoded;
        EXPECT_EQ(*decode(encoded), bytes(plain)) << encoded;
    }
    // Every byte value once. 256 is 85 groups of three plus one byte, so this long text also ends
    // in two padding characters.
    std::vector<std::uint8_t> all(256);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(decode(encode(all)), all);
}

TEST(Base64Test, RefusesAnythingOutsideTheStrictForm) {
    for (const char* text : {"Zm9", "Zm9v\n", " Zm9v", "Zm9-", "Zm_v", "Z===", "Zg=a", "Zg==Zm9v", "=Zm9"}) {
        EXPECT_FALSE(decode(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace tavit::platform::base64
