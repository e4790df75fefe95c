/*
 * Checks how command-line words become pairs: a dashed word takes the next word as its value.
 */
#include "tavit/settings/ArgumentDomain.h"

#include <gtest/gtest.h>

namespace tavit::platform::settings {
namespace {

TEST(ArgumentDomainTest, TakesDashKeyValuePairsAndSkipsTheRest) {
    // "file.pptx" has no dash, the lone "-" names no key and "-Dangling" has no word after it, so
    // two pairs remain.
    auto domain = ArgumentDomain::parse(
        {"file.pptx", "-TavitEnvironment", "local", "-Offset", "-5", "-", "x", "-Dangling"});
    EXPECT_EQ(domain.find("TavitEnvironment"), "local");
    EXPECT_EQ(domain.find("Offset"), "-5");  // a value may start with a dash
    EXPECT_EQ(domain.find("Dangling"), std::nullopt);
    EXPECT_EQ(domain.values().size(), 2u);
}

TEST(ArgumentDomainTest, LastOccurrenceWins) {
    auto domain = ArgumentDomain::parse({"-Key", "one", "-Key", "two"});
    EXPECT_EQ(domain.find("Key"), "two");
}

}  // namespace
}  // namespace tavit::platform::settings
