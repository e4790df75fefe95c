/*
 * Checks the two conversions between a SlideID and the slide id text of the page. One direction
 * cuts the text at the first '@' and reads a 32-bit number from what stands before it; the other
 * appends '@' and the timestamp found in Base64-coded JSON metadata. Both are table tests over
 * static bridge calls, and the last test chains them to show that a built text reads back to its
 * number. The log is part of the result, since some rejected inputs leave a record and others do
 * not.
 */
#include <gmock/gmock.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "BridgeFixture.h"
#include "tavit/base64/Base64.h"

namespace tavit::addin::bridges::testing {
namespace {

using ::testing::IsEmpty;
using ::testing::StartsWith;

// The text is copied byte by byte with no check that it is JSON, so a case can also wrap broken
// content such as "not json" in valid Base64.
std::string encodeJson(std::string_view json) {
    return platform::base64::encode(std::vector<std::uint8_t>(json.begin(), json.end()));
}

using SlideIdTextTest = BridgeLogTest;

// One sign and leading zeros are accepted, blanks are not: "1 @2" leaves "1 " before the '@' and
// gives no value. The range ends exactly at the 32-bit limits, so 2147483647 is read and
// 2147483648 is refused rather than wrapped.
TEST_F(SlideIdTextTest, ReadsTheSlideIdStrictlyBeforeTheFirstAt) {
    const struct {
        std::string text;
        std::optional<std::int32_t> slideId;
    } cases[] = {
        {"256", 256},
        {"256@1718000000000", 256},
        {"5@x@y", 5},
        {"+7", 7},
        {"007", 7},
        {"-0", 0},
        {"-42@1", -42},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"00000000000000000000000000000000001", 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"@1", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1 @2", std::nullopt},
        {"abc", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"\xD9\xA1\xD9\xA2", std::nullopt},  // ARABIC-INDIC DIGIT ONE, TWO
        {"\xEF\xBC\x91", std::nullopt},      // FULLWIDTH DIGIT ONE
        {std::string("1\0", 2), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NativeBridge::powerPointSlideId(c.text), c.slideId) << '"' << c.text << '"';
    }
    // No case may log, the refused ones included; a caller that wants a record has to write it.
    EXPECT_THAT(log_.records(), IsEmpty());
}

// Metadata that is not strict Base64 (padding missing, a line break, a blank inside) gives the
// bare id silently. Metadata that decodes but holds no 64-bit integer Timestamp gives the bare id
// and one error record.
TEST_F(SlideIdTextTest, BuildsTheSlideIdTextFromDecodableMetadataOnly) {
    const struct {
        std::int32_t slideId;
        std::optional<std::string> metadata;
        std::string text;
        bool logged;
    } cases[] = {
        {256, "eyJUaW1lc3RhbXAiOjE3fQ==", "256@17", false},
        {256, encodeJson(R"({"Timestamp":-5,"Other":"x"})"), "256@-5", false},
        {-3, encodeJson(R"({"Timestamp":9223372036854775807})"), "-3@9223372036854775807", false},
        {-3, std::nullopt, "-3", false},
        {256, "", "256", true},  // Base64 of nothing, which is no JSON
        {256, "eyJUaW1lc3RhbXAiOjE3fQ", "256", false},
        {256, "eyJUaW1lc3RhbXAiOjE3fQ==\n", "256", false},
        {256, "eyJUaW1l c3RhbXAiOjE3fQ==", "256", false},
        {256, encodeJson(R"({})"), "256", true},
        {256, encodeJson(R"({"Timestamp":"17"})"), "256", true},
        {256, encodeJson(R"({"Timestamp":1.5})"), "256", true},
        {256, encodeJson(R"({"Timestamp":9223372036854775808})"), "256", true},
        {256, encodeJson("[17]"), "256", true},
        {256, encodeJson("not json"), "256", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metadata.value_or("(absent)"));
        log_.clear();
        EXPECT_EQ(NativeBridge::getTavitSlideId(c.slideId, c.metadata), c.text);
        const std::vector<Record> records = log_.records();
        ASSERT_EQ(records.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(records[0].level, Level::error);
            EXPECT_THAT(records[0].message,
                        StartsWith("Unable to parse metadata value for slide 256. ERROR="));
            ASSERT_EQ(records[0].metadata.count("Error"), 1u);
            // The text after "ERROR=" must equal the Error metadata value, so the test does not
            // depend on the wording of the JSON error.
            EXPECT_EQ("Unable to parse metadata value for slide 256. ERROR=" +
                          records[0].metadata.at("Error").string(),
                      records[0].message);
            EXPECT_EQ(records[0].function, "getTavitSlideId(slideId:metadata:)");
        }
    }
}

// The smallest timestamp gives texts such as "-1@-9223372036854775808", where the second minus
// sign must not reach the number parser.
TEST_F(SlideIdTextTest, EveryBuiltTextReadsBackToItsSlideId) {
    const std::int32_t slideIds[] = {std::numeric_limits<std::int32_t>::min(), -1, 0, 1, 256,
                                     std::numeric_limits<std::int32_t>::max()};
    const std::optional<std::string> metadata[] = {
        std::nullopt, "eyJUaW1lc3RhbXAiOjE3fQ==", encodeJson(R"({"Timestamp":-9223372036854775808})"), "x"};
    for (const std::int32_t slideId : slideIds) {
        for (const auto& tag : metadata) {
            const std::string text = NativeBridge::getTavitSlideId(slideId, tag);
            EXPECT_EQ(NativeBridge::powerPointSlideId(text), slideId) << text;
        }
    }
}

}  // namespace
}  // namespace tavit::addin::bridges::testing
