/*
 * Checks the JSON round trip, the two printed forms, equality and hashing of feature flag values.
 * A table takes each scalar kind through parsing, decoding, printing and encoding, while arrays
 * and objects must end in a DecodingError.
 */
#include "tavit/addin/models/FeatureFlags.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "tavit/common/records/DecodingError.h"
#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {
namespace {

TEST(FeatureFlagValue, ReadsEachJsonKindAndWritesItBack) {
    const struct {
        const char* json;
        FeatureFlagValue value;
        const char* plain;
        const char* debug;
    } cases[] = {
        {"true", true, "true", "FeatureFlagValue.bool(true)"},
        {"7", std::int64_t{7}, "7", "FeatureFlagValue.int(7)"},
        {"7.5", 7.5, "7.5", "FeatureFlagValue.double(7.5)"},
        {"0.5", 0.5, "0.5", "FeatureFlagValue.double(0.5)"},
        {"1e300", 1e300, "1e+300", "FeatureFlagValue.double(1e+300)"},
        {R"("say \"hi\"")", std::string("say \"hi\""), "\"say \"hi\"\"",
         "FeatureFlagValue.string(\"say \"hi\"\")"},
        {"null", nullptr, "null", "FeatureFlagValue.null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto json = common::Json::parse(c.json);
        const FeatureFlagValue read = decodeValue(json, {}, common::DecodeAs<FeatureFlagValue>{});
        EXPECT_EQ(read, c.value);
        EXPECT_EQ(description(read), c.plain);
        EXPECT_EQ(debugDescription(read), c.debug);
        EXPECT_EQ(encodeValue(read), json);
    }
    // A whole double keeps its ".0", so 2.0 does not print like the integer 2.
    EXPECT_EQ(description(FeatureFlagValue(2.0)), "2.0");
    EXPECT_NE(FeatureFlagValue(std::int64_t{1}), FeatureFlagValue(1.0));
    // Integer 1 and double 1.0 stay separate, but 0.0 equals -0.0 and must therefore hash alike,
    // which leaves three of the four values.
    const std::unordered_set<FeatureFlagValue, FeatureFlagValueHash> values = {
        FeatureFlagValue(std::int64_t{1}), FeatureFlagValue(1.0), FeatureFlagValue(0.0),
        FeatureFlagValue(-0.0)};
    EXPECT_EQ(values.size(), 3U);
}

TEST(FeatureFlagValue, RefusesArraysAndObjects) {
    for (const char* json : {"[1,2]", R"({"a":1})"}) {
        try {
            static_cast<void>(
                decodeValue(common::Json::parse(json), {}, common::DecodeAs<FeatureFlagValue>{}));
            // Reached only when decoding did not throw; ADD_FAILURE lets the loop go on to the
            // next text.
            ADD_FAILURE() << json;
        } catch (const common::DecodingError& error) {
            EXPECT_NE(std::string(error.what()).find("Unsupported feature flag value type"),
                      std::string::npos);
        }
    }
}

}  // namespace
}  // namespace tavit::addin::models
