/*
 * Pins how an update manifest is read from JSON, written back, and its build string turned into a
 * number. Decoding is strict about the four known keys and lenient about others, while a malformed
 * build still decodes and shows up only when buildNumber() returns nothing.
 */
#include <gtest/gtest.h>

#include "tavit/addin/updates/AddinLibraryUpdateManifest.h"
#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::updates {
namespace {

using common::DecodingError;

TEST(AddinLibraryUpdateManifest, ReadsTheFourStringsIgnoresOtherKeysAndWritesThemBackInOrder) {
    const auto manifest = decodeAddinLibraryUpdateManifest(
        R"({"extra": [1], "addin_code_identity": "c0de", "build": "12", "version": "1.15.0",
            "addin": "libTavitAddin.dylib"})");
    // The aggregate is filled in the order add-in, version, build, code identity, which is also
    // the order the encoder must write, whatever order the input had.
    EXPECT_EQ(manifest, (AddinLibraryUpdateManifest{"libTavitAddin.dylib", "1.15.0", "12", "c0de"}));
    EXPECT_EQ(manifest.buildNumber(), 12);
    EXPECT_EQ(
        common::encodeJson(manifest).dump(),
        R"({"addin":"libTavitAddin.dylib","version":"1.15.0","build":"12","addin_code_identity":"c0de"})");
    EXPECT_EQ(decodeAddinLibraryUpdateManifest(common::encodeJson(manifest).dump()), manifest);
}

TEST(AddinLibraryUpdateManifest, EveryKeyIsARequiredString) {
    // The error kinds stay distinct: a number or a top-level array is a type mismatch, an absent
    // key is not found, a null has no value, and cut-off JSON is corrupt.
    const struct {
        const char* json;
        DecodingError::Kind kind;
    } cases[] = {
        {R"({"addin": "a", "version": "1", "build": 12, "addin_code_identity": "c"})",
         DecodingError::Kind::typeMismatch},
        {R"({"addin": "a", "version": "1", "build": "12"})", DecodingError::Kind::keyNotFound},
        {R"({"addin": "a", "version": null, "build": "12", "addin_code_identity": "c"})",
         DecodingError::Kind::valueNotFound},
        {R"({"addin": "a", "version": "1", "build": null, "addin_code_identity": "c"})",
         DecodingError::Kind::valueNotFound},
        {R"(["libTavitAddin.dylib"])", DecodingError::Kind::typeMismatch},
        {R"({"addin": "a", )", DecodingError::Kind::dataCorrupted},
    };
    for (const auto& c : cases) {
        try {
            decodeAddinLibraryUpdateManifest(c.json);
            // Does not end the test, so the remaining cases still run.
            ADD_FAILURE() << "decoded " << c.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json;
        }
    }
}

TEST(AddinLibraryUpdateManifest, BuildNumberIsAStrictDecimalReading) {
    // One leading sign and leading zeros are accepted, but the whole string must be ASCII digits
    // after that. 9223372036854775808 is one above INT64_MAX and must give nothing instead of
    // wrapping round to a negative build.
    const struct {
        const char* build;
        std::optional<std::int64_t> number;
    } cases[] = {
        {"12", 12},
        {"+12", 12},
        {"-3", -3},
        {"0012", 12},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"12.0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-12", std::nullopt},
        {"12b", std::nullopt},
        {"0x12", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"\xD9\xA1\xD9\xA2", std::nullopt},  // Arabic-Indic digits
    };
    for (const auto& c : cases) {
        const AddinLibraryUpdateManifest manifest{"libTavitAddin.dylib", "1.15.0", c.build, "c"};
        // The quotes in the message make a leading or trailing space visible.
        EXPECT_EQ(manifest.buildNumber(), c.number) << '"' << c.build << '"';
    }
}

}  // namespace
}  // namespace tavit::addin::updates
