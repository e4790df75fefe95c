/*
 * Checks how JSON becomes typed add-in records, how a flag is read from them, and how raw integers
 * map to runtime contexts. The record tests parse a literal and pass it to common::decodeJson,
 * which either returns a complete record or throws DecodingError. The context test covers the
 * mapping in both directions and the message for a value without a case. The tests share no state.
 */
#include "tavit/addin/core/AddinRecords.h"

#include <gtest/gtest.h>

#include "tavit/addin/core/AddinRuntimeContext.h"
#include "tavit/addin/models/PresentationTavitData.h"
#include "tavit/common/records/DecodingError.h"
#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::core {
namespace {

using common::DecodingError;
using common::Json;
using models::PresentationTavitData;

TEST(AddinRecords, FeatureFlagsResponseDecodesEveryValueKind) {
    const auto response = common::decodeJson<FeatureFlagsEvalResponse>(Json::parse(R"({
        "experienceId": "exp-1", "ignored": 1,
        "flags": {"on": {"value": true}, "text": {"value": "beta"}, "count": {"value": 3},
                  "ratio": {"value": 0.5}, "none": {"value": null}}})"));
    EXPECT_EQ(response.experienceId, "exp-1");
    // ASSERT ends the test on a wrong count, before the at() lookups below.
    ASSERT_EQ(response.flags.size(), 5u);
    EXPECT_EQ(response.flags.at("on").value, FeatureFlagValue(true));
    EXPECT_EQ(response.flags.at("text").value, FeatureFlagValue(std::string("beta")));
    // 3 must come back as an integer and 0.5 below as a double, so the two number forms stay
    // distinct kinds.
    EXPECT_EQ(response.flags.at("count").value, FeatureFlagValue(std::int64_t{3}));
    EXPECT_EQ(response.flags.at("ratio").value, FeatureFlagValue(0.5));
    EXPECT_EQ(response.flags.at("none").value, FeatureFlagValue(nullptr));

    // "beta", 3 and null do not count as true, and neither does an unknown name or a null map.
    EXPECT_TRUE(isFeatureFlagOn(&response.flags, "on"));
    for (const char* name : {"text", "count", "none", "missing"})
        EXPECT_FALSE(isFeatureFlagOn(&response.flags, name)) << name;
    EXPECT_FALSE(isFeatureFlagOn(nullptr, "on"));
}

TEST(AddinRecords, AMissingKeyOrWrongTypeFailsTheWholeRecord) {
    // Each literal breaks one rule. In the third, flag a is sound and b has no value, yet the call
    // must throw instead of returning a alone.
    const char* invalid[] = {
        R"({"flags": {}})",
        R"({"experienceId": "e"})",
        R"({"experienceId": "e", "flags": {"a": {"value": true}, "b": {}}})",
        R"({"experienceId": "e", "flags": {"a": {"value": [1]}}})",
        R"({"experienceId": 7, "flags": {}})",
        R"({"experienceId": "e", "flags": []})",
    };
    for (const char* text : invalid)
        EXPECT_THROW(common::decodeJson<FeatureFlagsEvalResponse>(Json::parse(text)), DecodingError) << text;

    // Caught by hand because the text and path are checked as well as the type.
    try {
        common::decodeJson<FeatureFlagsEvalResponse>(
            Json::parse(R"({"experienceId": "e", "flags": {"a": {"value": {}}}})"));
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), "Unsupported feature flag value type");
        EXPECT_EQ(common::describeCodingPath(error.codingPath()), "flags.a.value");
    }
}

TEST(AddinRecords, PresentationTavitDataNeedsBothKeys) {
    const auto data = common::decodeJson<PresentationTavitData>(
        Json::parse(R"({"eventUuid": "ev-1", "eventSectionUuid": "sec-2"})"));
    EXPECT_EQ(data.eventUuid, "ev-1");
    EXPECT_EQ(data.eventSectionUuid, "sec-2");
    EXPECT_THROW(common::decodeJson<PresentationTavitData>(Json::parse(R"({"eventUuid": "ev-1"})")),
                 DecodingError);
    EXPECT_THROW(common::decodeJson<PresentationTavitData>(
                     Json::parse(R"({"eventUuid": 1, "eventSectionUuid": "s"})")),
                 DecodingError);
}

TEST(AddinRuntimeContextTest, OnlyTheFourValuesAreCases) {
    for (std::int32_t value : {0x1001, 0x1002, 0x2001, 0x2002}) {
        const auto context = addinRuntimeContextFromRawValue(value);
        ASSERT_TRUE(context) << value;
        EXPECT_EQ(rawValue(*context), value);
    }
    // The values just outside each pair, then zero and negatives.
    for (std::int32_t value : {0, 0x1000, 0x1003, 0x2000, 0x2003, -1, INT32_MIN})
        EXPECT_FALSE(addinRuntimeContextFromRawValue(value)) << value;

    EXPECT_EQ(unsupportedRuntimeContextMessage(0x3001), "Unsupported add-in runtime context 0x3001.");
    EXPECT_EQ(unsupportedRuntimeContextMessage(-1), "Unsupported add-in runtime context 0x-1.");
    EXPECT_EQ(unsupportedRuntimeContextMessage(0), "Unsupported add-in runtime context 0x0.");
    // The magnitude of INT32_MIN, 0x80000000, does not fit in int32_t, so negating it in that type
    // would overflow.
    EXPECT_EQ(unsupportedRuntimeContextMessage(INT32_MIN), "Unsupported add-in runtime context 0x-80000000.");
}

}  // namespace
}  // namespace tavit::addin::core
