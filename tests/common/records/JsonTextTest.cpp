#include "tavit/common/records/JsonText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tavit/common/records/JSONValue.h"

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

TEST(JsonTextTest, NestingIsBoundedAsAFreeFormValuesIs) {
    const auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_NO_THROW(parseJsonText(nested(kJSONValueMaximumDepth, '[', ']')));
    // Far too deep to walk recursively (copy, dump, destroy, compare) on a thread's stack.
    for (const std::string& text : {nested(kJSONValueMaximumDepth + 1, '[', ']'), nested(50'000, '[', ']')}) {
        try {
            parseJsonText(text);
            ADD_FAILURE() << "read " << text.size() << " bytes";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        }
    }
    std::string objects;
    for (std::size_t i = 0; i < 50'000; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(50'000, '}');
    EXPECT_THROW(parseJsonText(objects), DecodingError);
}

}  // namespace
}  // namespace tavit::common
