/*
 * Exercises JSONValue through its whole round: text is parsed to Json, decoded to a value,
 * compared, and encoded back to Json. Failure cases also pin down the error's kind, description
 * and coding path, because callers see where decoding stopped through that path. The equality
 * cases fix how numbers, member order and Unicode spelling count, which the decoding and encoding
 * tests then rely on when they compare results. The last tests cover decodeJSONText, which takes a
 * keyed member and returns it as JSON text.
 */
#include "tavit/common/records/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::common {
namespace {

JSONValue decodeText(const std::string& text) {
    return decodeJson<JSONValue>(Json::parse(text));
}

// The same JSON value, whatever the order of object members.
bool sameJson(const Json& lhs, const Json& rhs) {
    // nlohmann::json keeps object members sorted by key, so converting both sides removes
    // differences in member order. Array order still counts.
    return nlohmann::json(lhs) == nlohmann::json(rhs);
}

TEST(JSONValueDecoding, TriesEachKindInOrder) {
    struct Case {
        const char* text;
        JSONValue expected;
    };
    // Whole numbers become integers only while they fit in 64 signed bits. 9223372036854775807 is
    // the largest that does; one more falls through to a double. A quoted "true" stays a string.
    const Case cases[] = {
        {"null", JSONValue::null()},
        {"true", JSONValue::boolean(true)},
        {"\"true\"", JSONValue::string("true")},
        {"1", JSONValue::integer(1)},
        {"-7", JSONValue::integer(-7)},
        {"9223372036854775807", JSONValue::integer(std::numeric_limits<std::int64_t>::max())},
        {"-9223372036854775808", JSONValue::integer(std::numeric_limits<std::int64_t>::min())},
        {"1.5", JSONValue::floating(1.5)},
        {"9223372036854775808", JSONValue::floating(9223372036854775808.0)},
        {"18446744073709551615", JSONValue::floating(18446744073709551615.0)},
        {"[]", JSONValue::array({})},
        {"{}", JSONValue::object({})},
        {"[1, null, {\"a\": null}]", JSONValue::array({JSONValue::integer(1), JSONValue::null(),
                                                       JSONValue::object({{"a", JSONValue::null()}})})},
    };
    for (const auto& testCase : cases) {
        const JSONValue decoded = decodeText(testCase.text);
        // The index shows which kind was chosen, so a wrong kind is reported separately from a
        // wrong payload.
        EXPECT_EQ(decoded.storage().index(), testCase.expected.storage().index()) << testCase.text;
        EXPECT_TRUE(decoded == testCase.expected) << testCase.text;
    }
}

// A bad element or member fails its array or object as a whole, so the error is reported at the path
// where the value's decoding started, not inside it.
TEST(JSONValueDecoding, ValueOfNoJsonKindFailsAsCorruptedDataAtTheValuesPath) {
    // Binary is a kind that nlohmann's library adds and that no JSON text can produce, so the
    // value has to be built in code.
    const Json binary = Json::binary({1, 2, 3});
    const std::pair<const char*, Json> cases[] = {
        {"alone", binary},
        {"in an array", Json::array({1, binary})},
        {"in a nested object", Json::object({{"a", Json::array({Json::object({{"b", binary}})})}})},
    };
    const CodingPath start{"content"};
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        try {
            decodeValue(value, start, DecodeAs<JSONValue>{});
            // Without this line a decode that throws nothing would let the test pass.
            FAIL() << "a binary value decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.description(), "Value cannot be decoded as JSON");
            EXPECT_EQ(error.codingPath(), start);
        }
    }
}

// `depth` arrays or objects, each the only element or the member "a" of the one around it.
std::string nested(std::size_t depth, bool objects) {
    std::string text;
    for (std::size_t level = 0; level < depth; ++level)
        text += objects ? "{\"a\":" : "[";
    // The innermost 1 is not counted as a level: nested(2, true) gives {"a":{"a":1}}.
    text += "1";
    for (std::size_t level = 0; level < depth; ++level)
        text += objects ? '}' : ']';
    return text;
}

TEST(JSONValueDecoding, NestingIsLimitedAndTheFailureSaysWhere) {
    const CodingPath start{"content"};
    for (const bool objects : {false, true}) {
        SCOPED_TRACE(objects ? "objects" : "arrays");
        const std::string deepest = nested(kJSONValueMaximumDepth, objects);
        // The limit itself is still accepted. Comparing with the input text works because nested
        // writes no spaces and dump() without arguments writes none either.
        EXPECT_EQ(encodeJson(decodeValue(Json::parse(deepest), start, DecodeAs<JSONValue>{})).dump(),
                  deepest);

        // Far deeper than any stack would take one call per level.
        for (const std::size_t depth : {kJSONValueMaximumDepth + 1, std::size_t{100'000}}) {
            SCOPED_TRACE(depth);
            const Json json = Json::parse(nested(depth, objects));
            try {
                decodeValue(json, start, DecodeAs<JSONValue>{});
                FAIL() << "decoded";
            } catch (const DecodingError& error) {
                EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
                CodingPath expected = start;
                // The path gains one component for each level entered before the limit stops the
                // descent. It is therefore the same for one level too many and for 100,000 levels:
                // "content" followed by kJSONValueMaximumDepth copies of "a" or "[0]".
                expected.resize(start.size() + kJSONValueMaximumDepth, objects ? "a" : "[0]");
                EXPECT_EQ(error.codingPath(), expected);
                // The number is spelled out here rather than taken from the constant, so a new
                // limit that changes the message needs a change on this line too.
                EXPECT_NE(error.description().find("512"), std::string::npos) << error.description();
            }
        }
    }
}

TEST(JSONValueEncoding, WritesThePayloadAloneAndKeepsNullMembers) {
    const JSONValue value = JSONValue::object({
        {"flag", JSONValue::boolean(false)},
        {"count", JSONValue::integer(3)},
        {"ratio", JSONValue::floating(0.25)},
        {"name", JSONValue::string("x")},
        {"list", JSONValue::array({JSONValue::null(), JSONValue::integer(-1)})},
        {"nothing", JSONValue::null()},
    });
    const Json encoded = encodeJson(value);
    EXPECT_TRUE(sameJson(encoded, Json::parse(R"({"flag":false,"count":3,"ratio":0.25,"name":"x",
                                                  "list":[null,-1],"nothing":null})")))
        << encoded.dump();
    // nlohmann's comparison treats 3 and 3.0 as equal, so sameJson cannot notice a count written
    // as a double. Such a count would decode as another kind and break the round trip below.
    EXPECT_TRUE(encoded.at("count").is_number_integer());
    EXPECT_TRUE(decodeJson<JSONValue>(encoded) == value);
}

TEST(JSONValueEquality, ComparesCaseAndPayload) {
    const auto object1 = JSONValue::object({{"a", JSONValue::integer(1)}, {"b", JSONValue::string("x")}});
    // The members are written in the opposite order to object1, which makes this the sample for
    // order-independent comparison.
    const auto object2 = decodeText(R"({"b": "x", "a": 1})");
    const auto array1 = JSONValue::array({JSONValue::integer(1), JSONValue::integer(2)});
    const auto array2 = JSONValue::array({JSONValue::integer(2), JSONValue::integer(1)});
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case {
        const char* name;
        JSONValue lhs;
        JSONValue rhs;
        bool equal;
    };
    // In the last case, pairing keys by canonical equivalence alone could match 1 with 1 and 2
    // with 2 and call the objects equal. The expected false requires a key to be paired with its
    // identically spelled counterpart when there is one, so the values 1 and 2 meet and differ.
    const Case cases[] = {
        {"object member order is ignored", object1, object2, true},
        {"array order is kept", array1, array2, false},
        {"int 1 and double 1.0 differ", JSONValue::integer(1), JSONValue::floating(1.0), false},
        {"bool true and int 1 differ", JSONValue::boolean(true), JSONValue::integer(1), false},
        {"NaN equals nothing", JSONValue::floating(nan), JSONValue::floating(nan), false},
        {"0.0 equals -0.0", JSONValue::floating(0.0), JSONValue::floating(-0.0), true},
        {"null equals null", JSONValue::null(), JSONValue::null(), true},
        {"empty array is not empty object", JSONValue::array({}), JSONValue::object({}), false},
        {"empty array is not null", JSONValue::array({}), JSONValue::null(), false},
        {"empty object is not null", JSONValue::object({}), JSONValue::null(), false},
        {"extra member", object1,
         JSONValue::object(
             {{"a", JSONValue::integer(1)}, {"b", JSONValue::string("x")}, {"c", JSONValue::null()}}),
         false},
        {"nested difference", JSONValue::array({object1}),
         JSONValue::array({JSONValue::object({{"a", JSONValue::integer(2)}, {"b", JSONValue::string("x")}})}),
         false},
        // Precomposed and decomposed e with acute accent are canonically equivalent.
        {"canonically equivalent texts", JSONValue::string("caf\xC3\xA9"), JSONValue::string("cafe\xCC\x81"),
         true},
        {"canonically equivalent keys", JSONValue::object({{"caf\xC3\xA9", JSONValue::null()}}),
         JSONValue::object({{"cafe\xCC\x81", JSONValue::null()}}), true},
        {"different invalid bytes", JSONValue::string("\xFF"), JSONValue::string("\xFE"), false},
        // Each member pairs with one member of the other side only.
        {"two equivalent keys against one of them and another key",
         JSONValue::object({{"caf\xC3\xA9", JSONValue::integer(1)}, {"cafe\xCC\x81", JSONValue::integer(1)}}),
         JSONValue::object({{"caf\xC3\xA9", JSONValue::integer(1)}, {"zzz", JSONValue::integer(1)}}), false},
        {"two equivalent keys against the same two",
         JSONValue::object({{"caf\xC3\xA9", JSONValue::integer(1)}, {"cafe\xCC\x81", JSONValue::integer(2)}}),
         JSONValue::object({{"cafe\xCC\x81", JSONValue::integer(2)}, {"caf\xC3\xA9", JSONValue::integer(1)}}),
         true},
        {"two equivalent keys with their values swapped",
         JSONValue::object({{"caf\xC3\xA9", JSONValue::integer(1)}, {"cafe\xCC\x81", JSONValue::integer(2)}}),
         JSONValue::object({{"caf\xC3\xA9", JSONValue::integer(2)}, {"cafe\xCC\x81", JSONValue::integer(1)}}),
         false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.lhs == testCase.rhs, testCase.equal) << testCase.name;
        // Both directions are needed because a one-sided member search can miss a difference. In
        // the "extra member" case every member of the left object is found on the right, and only
        // the swapped comparison would meet the unmatched "c".
        EXPECT_EQ(testCase.rhs == testCase.lhs, testCase.equal) << testCase.name << " (swapped)";
    }
}

TEST(DecodeJSONText, KeepsEveryMemberAsCompactText) {
    const Json json = Json::parse(R"({"content": {"b": [1, 2.5, null], "a": {"x": "y"}}})");
    const KeyedDecodingContainer container(json, {});
    const std::string text = decodeJSONText(container, "content");
    // No key or string in the input contains a space, so any space found here would come from
    // formatting.
    EXPECT_EQ(text.find(' '), std::string::npos) << text;
    EXPECT_TRUE(sameJson(Json::parse(text), json.at("content"))) << text;
}

TEST(DecodeJSONText, MissingKeyFailsAndInvalidUtf8FailsAtTheKey) {
    Json json = Json::object();
    EXPECT_THROW(decodeJSONText(KeyedDecodingContainer(json, {"outer"}), "content"), DecodingError);

    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte. The string
    // is set in code because Json::parse would reject it.
    json["content"] = Json::object({{"title", "\xC3\x28"}});
    try {
        decodeJSONText(KeyedDecodingContainer(json, {"outer"}), "content");
        FAIL() << "invalid UTF-8 was written";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.description(), "Encoded JSON is not valid UTF-8");
        // The path is the container's own path plus the requested key. It does not go on to
        // "title", where the bad string sits, since the text is produced for the member as a
        // whole.
        EXPECT_EQ(error.codingPath(), (CodingPath{"outer", "content"}));
    }
}

}  // namespace
}  // namespace tavit::common
