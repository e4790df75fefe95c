/*
 * Checks that generated identifiers pass the format test in either letter case, and that near
 * misses do not.
 */
#include "tavit/system/Uuid.h"

#include <gtest/gtest.h>

namespace tavit::platform::system {
namespace {

TEST(Uuid, RandomTextIsUuidTextAndOnlyThatFormIs) {
    EXPECT_TRUE(IsUuidText(RandomUuidText()));
    EXPECT_TRUE(IsUuidText("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    // Some entries have the right length of 36, so counting characters would not reject them;
    // positions and digits matter too.
    for (const char* text :
         {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950e0",
          "0f8fad5bd9cb-469f-a165-70867728950e0", "0f8fad5b-d9cb-469f-a165-70867728950g",
          "../../../../admin/x/y/z/0000000000000", "0f8fad5b-d9cb-469f-a165-7086772895/e",
          "0f8fad5b-d9cb-469f-a165-70867728950e?"}) {
        EXPECT_FALSE(IsUuidText(text)) << text;
    }
}

}  // namespace
}  // namespace tavit::platform::system
