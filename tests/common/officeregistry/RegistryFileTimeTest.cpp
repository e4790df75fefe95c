/*
 * Checks that system clock times become 64-bit counts of 100-nanosecond units since 1601, and that
 * such a count splits into eight bytes with the lowest first.
 */
#include "tavit/common/officeregistry/RegistryFileTime.h"

#include <gtest/gtest.h>

namespace tavit::common::officeregistry {
namespace {

using std::chrono::system_clock;

TEST(RegistryFileTime, CountsHundredsOfNanosecondsSince1601LeastSignificantByteFirst) {
    struct Case {
        const char* name;
        system_clock::time_point time;
        std::uint64_t fileTime;
        std::array<unsigned char, 8> bytes;
    };
    // The count is the Unix time plus the 11,644,473,600 seconds between 1601 and 1970, times
    // 10,000,000. For 2001 that is 978,307,200 + 11,644,473,600 = 12,622,780,800 seconds.
    const Case cases[] = {
        // 1601 itself lies outside the nanosecond system clock's range (it starts in 1677).
        {"2001-01-01",
         system_clock::time_point(std::chrono::seconds(978'307'200)),
         126'227'808'000'000'000ULL,
         {0x00, 0xC0, 0x9D, 0xC8, 0x85, 0x73, 0xC0, 0x01}},
        {"1970-01-01",
         system_clock::time_point{},
         116'444'736'000'000'000ULL,
         {0x00, 0x80, 0x3E, 0xD5, 0xDE, 0xB1, 0x9D, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registryFileTime(c.time), c.fileTime);
        EXPECT_EQ(registryFileTimeBytes(registryFileTime(c.time)), c.bytes);
    }
}

TEST(RegistryFileTime, KeepsSubSecondPrecisionOfRecentTimes) {
    // 2024-01-01T00:00:00.5Z: the half second must survive as 5,000,000 units.
    const auto base = system_clock::time_point(std::chrono::seconds(1'704'067'200));
    // Subtracting two counts cancels the 1601 offset, so only the half second is left. A
    // conversion through whole seconds would give 0.
    EXPECT_EQ(registryFileTime(base + std::chrono::milliseconds(500)) - registryFileTime(base), 5'000'000U);
}

}  // namespace
}  // namespace tavit::common::officeregistry
