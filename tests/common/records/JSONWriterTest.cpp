/*
 * Checks how JSONWriter turns a Json document into text under its options: key conversion,
 * indented sorted output and escaping for scripts. With default options the text equals the
 * library's own dump(), and values that JSON cannot hold raise EncodingError.
 */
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
    // The converted "eventUuid" lands on the existing "event_uuid": the member keeps its first
    // position but takes the later value, "custom".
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
        // nlohmann's dump() would write these numbers as null without any error, so the refusal
        // has to come from the writer.
        EXPECT_THROW(writer.write(document), EncodingError);
    }
    // The byte FF never occurs in valid UTF-8.
    EXPECT_THROW(writer.write(Json("\xFF")), EncodingError);
}

TEST(JSONWriter, ForScriptsEscapesWhatCouldEndTheScriptOrTheStringAndReadsBackTheSame) {
    // The three separators are U+2028, U+2029 and U+2026. They share the bytes E2 80 and differ
    // only in the last, so the untouched U+2026 shows that the whole sequence is matched.
    const std::string text = "</script><b>\xE2\x80\xA8 \xE2\x80\xA9 \xE2\x80\xA6 \"'\\";
    const std::string written = JSONWriter{.escapeForScript = true}.write(Json(text));
    EXPECT_EQ(written, R"("\u003c/script>\u003cb>\u2028 \u2029 )"
                       "\xE2\x80\xA6"
                       R"( \"'\\")");
    EXPECT_EQ(Json::parse(written).get<std::string>(), text);
    EXPECT_EQ(JSONWriter{}.write(Json(text)), Json(text).dump());
}

}  // namespace
}  // namespace tavit::common
