#include "tavit/common/records/JSONWriter.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavit::common {
namespace {

using KeyEncoding = JSONWriter::KeyEncoding;

TEST(JSONWriter, ConvertsKeysAtEveryLevelAndLeavesValuesAlone) {
    const Json document = Json::parse(
        R"({"userData": {"addinVersion": "aB"}, "featureFlags": [{"flagName": "camelValue"}], "event_uuid": 1})");
    const JSONWriter snake{false, false, KeyEncoding::convertToSnakeCase};
    EXPECT_EQ(
        snake.write(document),
        R"({"user_data":{"addin_version":"aB"},"feature_flags":[{"flag_name":"camelValue"}],"event_uuid":1})");
    const JSONWriter asDeclared;
    EXPECT_EQ(asDeclared.write(document), document.dump());
}

TEST(JSONWriter, AKeyConvertedOntoAnEarlierOneKeepsTheLaterValue) {
    Json document = Json::object();
    document["event_uuid"] = "common";
    document["payloadVersion"] = 1;
    document["eventUuid"] = "custom";
    const JSONWriter snake{false, false, KeyEncoding::convertToSnakeCase};
    EXPECT_EQ(snake.write(document), R"({"event_uuid":"custom","payload_version":1})");
}

TEST(JSONWriter, PrettySortedOutputSpansLinesWithKeysAscending) {
    const Json document = Json::parse(R"({"b": {"z": 1, "a": [true, null]}, "a": "x"})");
    const std::string text = JSONWriter{true, true}.write(document);
    EXPECT_EQ(text,
              "{\n  \"a\": \"x\",\n  \"b\": {\n    \"a\": [\n      true,\n      null\n    ],\n    \"z\": 1\n "
              " }\n}");
}

TEST(JSONWriter, RefusesWhatJSONCannotExpress) {
    const JSONWriter writer;
    for (const double number :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Json document = Json::object();
        document["info"] = Json::array({number});
        EXPECT_THROW(writer.write(document), EncodingError);
    }
    EXPECT_THROW(writer.write(Json("\xFF")), EncodingError);
}

}  // namespace
}  // namespace tavit::common
