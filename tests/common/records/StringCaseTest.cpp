#include "tavit/common/records/StringCase.h"

#include <gtest/gtest.h>

namespace tavit::common {
namespace {

struct Conversion {
    const char* input;
    const char* expected;
};

TEST(CamelCaseWords, SplitsBeforeCapitalsAndKeepsRunsOfCapitalsTogether) {
    const Conversion cases[] = {
        {"ElementShown", "element-shown"},
        {"ElementClick", "element-click"},
        {"Initialization", "initialization"},
        {"Login", "login"},
        {"myURLRequest", "my-url-request"},
        {"A", "a"},
        {"lowercase", "lowercase"},
        // A capital with no lower-case letter after it starts the last word, even after another capital.
        {"URL", "u-rl"},
        {"getURL", "get-url"},
        {"ABc", "a-bc"},
        {"aBCd", "a-b-cd"},
        {"Version2Beta", "version2-beta"},
        // Non-ASCII capitals are letters like any other.
        {"\xC3\x9C"
         "berSch\xC3\xB6n",
         "\xC3\xBC"
         "ber-sch\xC3\xB6n"},  // ÜberSchön
        {"stra\xC3\x9F"
         "eName",
         "stra\xC3\x9F"
         "e-name"},  // straßeName
        // A title-case letter (Dz with caron, category Lt) starts a word.
        {"x\xC7\x85ungla", "x-\xC7\x86ungla"},
        // Full lower-casing: capital I with dot above becomes i and a combining dot.
        {"\xC4\xB0stanbulCity", "i\xCC\x87stanbul-city"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(camelCaseWords(testCase.input), testCase.expected) << testCase.input;
}

TEST(SnakeCaseKey, ConvertsKeysWithCapitalsOnly) {
    const Conversion cases[] = {
        {"payloadVersion", "payload_version"},
        {"xClientId", "x_client_id"},
        {"featureFlags", "feature_flags"},
        {"addinVersion", "addin_version"},
        {"frame_loading_time_ms", "frame_loading_time_ms"},
        {"event-uuid", "event-uuid"},
        {"_private_", "_private_"},
        {"_privateKey", "_private_key"},
        {"__myKey__", "__my_key__"},
        {"Timestamp", "timestamp"},
        {"___", "___"},
        {"\xC3\xA9tatCivil", "\xC3\xA9tat_civil"},  // étatCivil
        // No Lu or Lt letter: left alone even where lower-casing would change it (Roman numeral one).
        {"chapter\xE2\x85\xA0", "chapter\xE2\x85\xA0"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(snakeCaseKey(testCase.input), testCase.expected) << testCase.input;
}

TEST(ContainsUppercaseCharacter, FollowsTheUnicodeUppercaseProperty) {
    EXPECT_FALSE(containsUppercaseCharacter("event_uuid"));
    EXPECT_FALSE(containsUppercaseCharacter("event-uuid"));
    EXPECT_FALSE(containsUppercaseCharacter("\xC3\xA9tat"));  // état
    EXPECT_TRUE(containsUppercaseCharacter("eventUuid"));
    EXPECT_TRUE(containsUppercaseCharacter("\xC3\x89tat"));  // État
    // Uppercase but not a letter of category Lu: the Roman numeral one.
    EXPECT_TRUE(containsUppercaseCharacter("chapter\xE2\x85\xA0"));
}

}  // namespace
}  // namespace tavit::common
