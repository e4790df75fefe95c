/*
 * Checks gunzip against streams made elsewhere, and gzip against both the format's fixed fields
 * and gunzip itself. The streams from another program matter because a round trip alone would also
 * pass if both directions shared a mistake. The last test feeds incomplete or altered streams,
 * which must throw instead of returning partial data.
 */
#include "tavit/compression/Gzip.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tavit::platform::compression {
namespace {

// Builds from a list with a known length, so the zero bytes in the streams do not end the string.
std::string bytes(std::initializer_list<unsigned char> list) {
    return std::string(list.begin(), list.end());
}

// Made by the gzip program: "Tavit\n", then "one " and "two" as two members.
const std::string kOneMember =
    bytes({0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0b, 0x49, 0x2c,
           0xcb, 0x2c, 0xe1, 0x02, 0x00, 0xbc, 0xef, 0x5b, 0x20, 0x06, 0x00, 0x00, 0x00});
const std::string kTwoMembers =
    bytes({0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xcb, 0xcf, 0x4b, 0x55, 0x00, 0x00,
           0x49, 0x61, 0xac, 0x23, 0x04, 0x00, 0x00, 0x00, 0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00,
           0x00, 0x03, 0x2b, 0x29, 0xcf, 0x07, 0x00, 0x66, 0x8a, 0xca, 0x11, 0x03, 0x00, 0x00, 0x00});

std::string noise(std::size_t size) {
    // A fixed seed gives the same bytes on each run; being random, they barely compress.
    std::mt19937 random(7);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(random());
    }
    return out;
}

TEST(GzipTest, ReadsStreamsOfTheGzipProgram) {
    EXPECT_EQ(gunzip(kOneMember), "Tavit\n");
    EXPECT_EQ(gunzip(kTwoMembers), "one two");
}

TEST(GzipTest, WritesGzipStreamsThatReadBack) {
    const std::string inputs[] = {"", "[{\"logs\":[]}]", std::string(1 << 20, 'a'), noise(300000)};
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.size());
        const std::string packed = gzip(input);
        // Magic, then deflate, then no flags; the trailer ends with the length modulo 2^32.
        ASSERT_GE(packed.size(), 18U);
        EXPECT_EQ(packed.substr(0, 4), bytes({0x1f, 0x8b, 0x08, 0x00}));
        // The length is stored low byte first: 300000 is 0x000493e0, so the trailer ends e0 93 04
        // 00.
        const auto size = static_cast<std::uint32_t>(input.size());
        EXPECT_EQ(packed.substr(packed.size() - 4),
                  bytes({static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                         static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)}));
        EXPECT_EQ(gunzip(packed), input);
    }
    // A megabyte of one letter must shrink to under 4 KiB, which rules out merely storing it.
    EXPECT_LT(gzip(std::string(1 << 20, 'a')).size(), 4096U);
}

TEST(GzipTest, RefusesWhatIsNotACompleteGzipStream) {
    std::string corrupted = kOneMember;
    // The header takes bytes 0 to 9, so byte 12 lies in the compressed data: 0x2c becomes 0x6c
    // while the stored checksum stays.
    corrupted[12] = static_cast<char>(corrupted[12] ^ 0x40);
    const std::string cases[] = {
        "",                                           // nothing
        "[{\"logs\":[]}]",                            // plain text
        kOneMember.substr(0, kOneMember.size() - 3),  // trailer cut short
        corrupted,                                    // checksum does not match
        kOneMember + "garbage",                       // a second member that is not one
    };
    for (const std::string& input : cases) {
        SCOPED_TRACE(input.size());
        EXPECT_THROW(gunzip(input), CompressionError);
    }
}

}  // namespace
}  // namespace tavit::platform::compression
