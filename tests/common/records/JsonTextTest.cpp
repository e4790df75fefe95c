#include "tavit/common/records/JsonText.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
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

// "[[{},{},...],...]": `arrays` arrays of `each` empty objects.
std::string arraysOfEmptyObjects(std::size_t arrays, std::size_t each) {
    std::string text = "[";
    for (std::size_t a = 0; a < arrays; ++a) {
        text += a == 0 ? "[" : ",[";
        for (std::size_t i = 0; i < each; ++i)
            text += i == 0 ? "{}" : ",{}";
        text += "]";
    }
    return text + "]";
}

// "[[{"k0":0,"k1":0,...},...],...]": `objects` objects of `each` members, in arrays of a hundred.
std::string objectsOfMembers(std::size_t objects, std::size_t each) {
    std::string text = "[";
    for (std::size_t o = 0; o < objects; ++o) {
        text += o == 0 ? "[{" : (o % 100 == 0 ? "],[{" : ",{");
        for (std::size_t i = 0; i < each; ++i)
            text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
        text += "}";
    }
    return text + "]]";
}

// The quickest of `runs` reads, in seconds of this thread's processor time (which a loaded machine does not
// stretch as it does the time on the clock), with bounds wide enough for a million values.
double readingTime(const std::string& text, int runs) {
    const auto now = [] {
        timespec time{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
    };
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const double start = now();
        const Json value = parseJsonText(text, JsonTextBounds{.values = std::size_t{1} << 21});
        best = std::min(best, now() - start);
        EXPECT_TRUE(value.is_array());
    }
    return best;
}

TEST(JsonTextTest, MembersKeepTheirOrderAndARepeatedKeyItsFirstPlaceWithTheLastValue) {
    // Short objects are searched in place, longer ones through an index: both read as the library does.
    std::string many = "{";
    for (int i = 40; i > 0; --i)
        many += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    many += R"("m7":"again","m40":[{"z":1,"a":2,"z":3}]})";
    for (const std::string& text : {std::string(R"({"b":1,"a":{"y":[],"x":null},"b":true,"c":"é"})"), many}) {
        const Json read = parseJsonText(text);
        EXPECT_EQ(read, Json::parse(text)) << text;
        EXPECT_EQ(read.dump(), Json::parse(text).dump()) << text;
    }
    EXPECT_EQ(parseJsonText(many).begin().key(), "m40");
    EXPECT_EQ(parseJsonText(many)["m7"], "again");
    EXPECT_EQ(parseJsonText(many).size(), 40u);
}

TEST(JsonTextTest, ArraysAndTextsPastTheirBoundsAreRefusedWhileReadAndObjectsAreNot) {
    EXPECT_EQ(parseJsonText(arraysOfEmptyObjects(1, kJsonMaximumArrayElements))[0].size(),
              kJsonMaximumArrayElements);
    // An object keyed by name holds what its sender sent: 120,000 flags of an answer, read whole.
    EXPECT_EQ(parseJsonText(objectsOfMembers(1, 120'000))[0][0].size(), 120'000u);
    // A hundred thousand records of three members: 400,001 values.
    EXPECT_EQ(parseJsonText(objectsOfMembers(100'000, 3)).size(), 1'000u);
    // A repeated key is no new member.
    std::string repeated = objectsOfMembers(1, 2'000);
    repeated.insert(repeated.size() - 3, R"(,"k0":1)");
    EXPECT_EQ(parseJsonText(repeated)[0][0]["k0"], 1);
    EXPECT_EQ(parseJsonText(repeated)[0][0].size(), 2'000u);
    std::string millionNumbers = "[0";
    for (int i = 1; i < 1'000'000; ++i)
        millionNumbers += ",0";
    millionNumbers += "]";
    const std::string tooManyElements = "The given data was not valid JSON. An array holds more than " +
                                        std::to_string(kJsonMaximumArrayElements) + " elements.";
    const std::string tooManyValues = "The given data was not valid JSON. The text holds more than " +
                                      std::to_string(kJsonMaximumValues) + " values.";
    const struct {
        const char* name;
        std::string text;
        const std::string& error;
    } cases[] = {
        {"one element too many", arraysOfEmptyObjects(1, kJsonMaximumArrayElements + 1), tooManyElements},
        {"a million numbers", millionNumbers, tooManyElements},
        {"more values than a text may hold, in arrays within their bound",
         arraysOfEmptyObjects(kJsonMaximumValues / kJsonMaximumArrayElements + 1, kJsonMaximumArrayElements),
         tooManyValues},
    };
    for (const auto& c : cases) {
        try {
            parseJsonText(c.text);
            ADD_FAILURE() << "read " << c.name;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << c.name;
            EXPECT_EQ(error.description(), c.error) << c.name;
        }
    }
}

TEST(JsonTextTest, ReadingTimeGrowsInProportionToTheText) {
    // A hundred times the elements take about a hundred times as long; a reader that walks what it has
    // read at each element takes ten thousand times. The slack covers a busy machine. A million elements are
    // read in arrays of 100,000, the longest an array may be, and with room for a million values.
    const double arrays =
        readingTime(arraysOfEmptyObjects(10, 100'000), 2) / readingTime(arraysOfEmptyObjects(1, 10'000), 5);
    EXPECT_LT(arrays, 300.0) << "1M empty objects against 10k";
    // As many members, in objects as long as may be or in short ones, take about as long: a reader that
    // searches an object's members for each new key takes seven times as long for the long ones.
    const double longObjects =
        readingTime(objectsOfMembers(900, 1'000), 2) / readingTime(objectsOfMembers(90'000, 10), 2);
    EXPECT_LT(longObjects, 3.0) << "900 objects of 1,000 members against 90,000 of 10";
    std::cout << "1M/10k elements " << arrays << "x, long/short objects " << longObjects << "x\n";
}

TEST(JsonTextTest, AReasonQuotingTheTextIsCutToAFewHundredBytes) {
    // An unterminated string of 8 MiB: the parser's reason quotes all of it.
    const std::string unterminated = R"({"text":")" + std::string(8 << 20, 'a');
    try {
        parseJsonText(unterminated);
        ADD_FAILURE() << "read";
    } catch (const DecodingError& error) {
        EXPECT_LE(error.description().size(), kDecodingErrorMaximumTextBytes);
        EXPECT_LE(std::string_view(error.what()).size(), kDecodingErrorMaximumTextBytes);
        EXPECT_TRUE(error.description().starts_with("The given data was not valid JSON."))
            << error.description();
        EXPECT_NE(error.description().find("\xE2\x80\xA6"), std::string::npos) << error.description();
    }
    // A key as long as the text, in the path of a member that does not fit; cut at a character's start.
    std::string longKey = "{\"k";
    for (int i = 0; i < (1 << 19); ++i)
        longKey += "é";
    longKey += "\":true}";
    try {
        decodeJsonText<std::map<std::string, std::string>>(longKey);
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
        const std::string_view what = error.what();
        EXPECT_LE(what.size(), kDecodingErrorMaximumTextBytes);
        EXPECT_TRUE(what.starts_with("Expected to decode a string")) << what;
        EXPECT_TRUE(what.ends_with("é\xE2\x80\xA6")) << what;
    }
}

}  // namespace
}  // namespace tavit::common
