/*
 * Checks how JSON values become C++ values and back, and which kind of DecodingError a value that
 * does not fit gives. Single values go through decodeJson, with failureKind turning a thrown error
 * into a kind to compare. Object members go through a keyed container, whose errors also carry the
 * path to the fault. The last test writes members and compares the dumped text.
 */
#include "tavit/common/records/JsonCoding.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavit::common {
namespace {

// Returns the kind of the error that decoding throws. If nothing is thrown, ADD_FAILURE marks the
// test failed without stopping it, so the dataCorrupted returned then cannot make a check pass
// unnoticed.
template <class T>
DecodingError::Kind failureKind(const Json& json) {
    try {
        decodeJson<T>(json);
    } catch (const DecodingError& error) {
        return error.kind();
    }
    ADD_FAILURE() << json.dump() << " decoded";
    return DecodingError::Kind::dataCorrupted;
}

TEST(JsonCodingIntegers, AcceptOnlyIntegralNumbersInRange) {
    EXPECT_EQ(decodeJson<std::int64_t>(Json::parse("42")), 42);
    EXPECT_EQ(decodeJson<std::int64_t>(Json::parse("-9223372036854775808")),
              std::numeric_limits<std::int64_t>::min());
    // A fraction or exponent in the text does not matter by itself: 2.0 has an integral value and
    // is read, while 1.5 below is refused.
    EXPECT_EQ(decodeJson<std::int64_t>(Json::parse("2.0")), 2);
    EXPECT_EQ(decodeJson<std::uint64_t>(Json::parse("18446744073709551615")),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(decodeJson<std::int32_t>(Json::parse("-2147483648")), std::numeric_limits<std::int32_t>::min());

    EXPECT_EQ(failureKind<std::int64_t>(Json::parse("true")), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(failureKind<std::int64_t>(Json::parse("\"1\"")), DecodingError::Kind::typeMismatch);
    // A null is told apart from a wrong type: it counts as an absent value.
    EXPECT_EQ(failureKind<std::int64_t>(Json::parse("null")), DecodingError::Kind::valueNotFound);
    EXPECT_EQ(failureKind<std::int64_t>(Json::parse("1.5")), DecodingError::Kind::dataCorrupted);
    // One past the largest int64_t, 9223372036854775807. The type is right and the value is not,
    // hence dataCorrupted.
    EXPECT_EQ(failureKind<std::int64_t>(Json::parse("9223372036854775808")),
              DecodingError::Kind::dataCorrupted);
    // Integral, but written as a floating-point number and above 2^63, about 9.22e18, so the range
    // must be checked for such numbers too.
    EXPECT_EQ(failureKind<std::int64_t>(Json::parse("1e19")), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(failureKind<std::uint64_t>(Json::parse("-1")), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(failureKind<std::int32_t>(Json::parse("2147483648")), DecodingError::Kind::dataCorrupted);
}

TEST(JsonCodingScalars, BooleanAndTextAreStrict) {
    EXPECT_EQ(failureKind<bool>(Json::parse("1")), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(failureKind<bool>(Json::parse("\"true\"")), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(failureKind<std::string>(Json::parse("1")), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(failureKind<double>(Json::parse("false")), DecodingError::Kind::typeMismatch);
}

TEST(KeyedDecodingContainer, RequiredOptionalAndUnknownMembers) {
    const Json json = Json::parse(R"({"name": "a", "empty": null, "unknown": [1], "list": [1, "x"]})");
    const KeyedDecodingContainer container(json, {"root"});

    EXPECT_EQ(container.decode<std::string>("name"), "a");
    // A null member and a missing one both read as nullopt here; decode below tells them apart as
    // valueNotFound and keyNotFound.
    EXPECT_EQ(container.decodeIfPresent<std::string>("empty"), std::nullopt);
    EXPECT_EQ(container.decodeIfPresent<std::string>("missing"), std::nullopt);

    try {
        container.decode<std::string>("missing");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_NE(error.description().find("\"missing\""), std::string::npos);
    }
    try {
        container.decode<std::string>("empty");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::valueNotFound);
        EXPECT_EQ(error.codingPath(), (CodingPath{"root", "empty"}));
    }
    try {
        // Element 0 decodes and element 1 is a string, so the path gains the member's name and
        // then the index: root.list[1].
        container.decode<std::vector<std::int64_t>>("list");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
        EXPECT_EQ(describeCodingPath(error.codingPath()), "root.list[1]");
    }
}

TEST(KeyedDecodingContainer, OpensOnlyObjects) {
    for (const char* text : {"null", "[]", "1", "\"x\"", "true"})
        EXPECT_THROW(KeyedDecodingContainer(Json::parse(text), {}), DecodingError) << text;
}

TEST(KeyedEncodingContainer, LeavesAbsentOptionalsOutAndKeepsOrder) {
    KeyedEncodingContainer container;
    container.encode("z", std::string("first"));
    container.encodeIfPresent("absent", std::optional<std::string>{});
    // A present false must be written: only an empty optional is left out.
    container.encodeIfPresent("a", std::optional<bool>{false});
    container.encode("n", std::int64_t{-3});
    // Members come out as they were encoded; sorted by key, "a" would precede "z".
    EXPECT_EQ(std::move(container).take().dump(), R"({"z":"first","a":false,"n":-3})");
}

}  // namespace
}  // namespace tavit::common
