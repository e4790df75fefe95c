#include "tavit/common/records/JsonText.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tavit::common {
namespace {

TEST(JsonTextTest, ReadsOneValueAndRefusesEverythingElseAsCorruptedData) {
    EXPECT_EQ(decodeJsonText<std::int64_t>(" 17 "), 17);
    EXPECT_EQ(parseJsonText(R"({"a":[1,"é"]})"), Json::parse(R"({"a":[1,"é"]})"));
    for (const std::string_view text :
         {std::string_view(""), std::string_view("{"), std::string_view("1 2"),
          std::string_view("\"\xC3\x28\""), std::string_view("/* c */ 1"),
          // Numbers beyond a double's range, as a fuzzer first sent them.
          std::string_view("1e400"), std::string_view(R"({"b": 1844e7440173709551615})")}) {
        try {
            parseJsonText(text);
            ADD_FAILURE() << "read: " << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << text;
            EXPECT_TRUE(error.codingPath().empty()) << text;
            EXPECT_TRUE(error.description().starts_with("The given data was not valid JSON.")) << text;
        }
    }
}

}  // namespace
}  // namespace tavit::common
