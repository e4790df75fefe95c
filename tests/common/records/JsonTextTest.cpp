#include "tavit/common/records/JsonText.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

TEST(JsonTextTest, TheCheckBeforeTheParserAcceptsWhatTheParserAccepts) {
    using namespace std::string_literals;
    for (const std::string& text : {"[1,]"s,
                                    "{,}"s,
                                    "[1 2]"s,
                                    R"({"a"})"s,
                                    R"({"a":})"s,
                                    R"({"a":1,})"s,
                                    "[]]"s,
                                    "[[]"s,
                                    "tru"s,
                                    "nul"s,
                                    "falsey"s,
                                    "-"s,
                                    "01"s,
                                    "1."s,
                                    ".5"s,
                                    "1e"s,
                                    "1e+"s,
                                    "-0"s,
                                    "-0.0e-0"s,
                                    "1E+2"s,
                                    "+1"s,
                                    "1-2"s,
                                    "ï»¿[1]"s,
                                    "ï»[1]"s,
                                    " \t\n\r1 "s,
                                    " \t\n\r1 \f"s,
                                    "[1]\0x"s,
                                    "[\0]"s,
                                    R"("\u0041")"s,
                                    R"({"a":1}{)"s,
                                    "[true,false,null]"s,
                                    R"({"a":{"b":[{}]},"c":[[],{}]})"s,
                                    R"({"a" : 1 , "b":[ 1 , 2 ] })"s,
                                    R"({"a":1 "b":2})"s,
                                    "[1:2]"s,
                                    R"({"a",1})"s,
                                    "{1:2}"s,
                                    ""s,
                                    "   "s,
                                    "]"s,
                                    "}"s,
                                    "[}"s,
                                    "{]"s,
                                    R"(["a\x"])"s}) {
        EXPECT_EQ(readJsonText(text).has_value(), Json::accept(text)) << text;
    }
}

TEST(JsonTextTest, ArraysObjectsAndTextsPastTheirBoundsAreRefusedWhileRead) {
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
    const std::string tooManyMembers = "The given data was not valid JSON. An object holds more than " +
                                       std::to_string(kJsonMaximumObjectMembers) + " members.";
    EXPECT_EQ(parseJsonText(objectsOfMembers(1, kJsonMaximumObjectMembers))[0][0].size(),
              kJsonMaximumObjectMembers);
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
        {"one member too many", objectsOfMembers(1, kJsonMaximumObjectMembers + 1), tooManyMembers},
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

TEST(JsonTextTest, AnObjectIsReadInStepsThatGrowInProportionToItsMembers) {
    // Counted in the reader's steps, which no machine's load changes: ten times the members take about ten
    // times the steps, whatever their keys look like. A reader that searches the members before each new key
    // takes a hundred times, and one whose index of keys collides takes more.
    const auto steps = [](std::size_t members, const std::function<std::string(std::size_t)>& key) {
        std::string text = "{";
        for (std::size_t i = 0; i < members; ++i)
            text += (i == 0 ? "\"" : ",\"") + key(i) + "\":0";
        text += "}";
        std::size_t taken = 0;
        EXPECT_EQ(parseJsonText(text, JsonTextBounds{.steps = &taken}).size(), members);
        return static_cast<double>(taken);
    };
    const struct {
        const char* name;
        std::function<std::string(std::size_t)> key;
    } keys[] = {
        {"numbered", [](std::size_t i) { return "k" + std::to_string(i); }},
        {"long with a common start", [](std::size_t i) { return std::string(40, 'p') + std::to_string(i); }},
        {"short letters",
         [](std::size_t i) {
             std::string key;
             do {
                 key += static_cast<char>('a' + i % 26);
                 i /= 26;
             } while (i > 0);
             return key;
         }},
    };
    for (const auto& k : keys) {
        const double growth = steps(100'000, k.key) / steps(10'000, k.key);
        EXPECT_GT(growth, 8.0) << k.name;
        EXPECT_LT(growth, 12.5) << k.name;
    }
    // A repeated key is found in as few steps: an object that repeats twenty keys 100,000 times takes a
    // few steps per byte of its text.
    std::string text = "{";
    for (std::size_t i = 0; i < 100'000; ++i)
        text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i % 20) + "\":0";
    text += "}";
    std::size_t taken = 0;
    EXPECT_EQ(parseJsonText(text, JsonTextBounds{.steps = &taken}).size(), 20u);
    const double repeated = static_cast<double>(taken) / static_cast<double>(text.size());
    EXPECT_LT(repeated, 2.5);
}

TEST(JsonTextTest, ListsAtNamedPlacesAreRefusedAtTheirFirstElementPastTheirBound) {
    const std::vector<JsonListBound> lists = {{{}, 3, "tags"},
                                              {{"updates"}, 2, "slides"},
                                              {{"updates", "*", "timeline"}, 2, "steps"},
                                              {{"updates", "*", "timeline"}, 3, "steps", true}};
    const auto refusal = [](std::size_t maximum, const char* what) {
        return "Refused a list of more than " + std::to_string(maximum) + " " + what +
               ", the most one call may carry.";
    };
    const struct {
        std::string text;
        std::optional<std::string> error;
    } cases[] = {
        {R"({"a":"1","b":"2","c":"3"})", std::nullopt},
        {R"({"a":"1","b":"2","c":"3","a":"4"})", std::nullopt},
        {R"({"a":"1","b":"2","c":"3","d":"4"})", refusal(3, "tags")},
        {R"(["a","b","c"])", std::nullopt},
        {R"(["a","b","c","d"])", refusal(3, "tags")},
        {R"({"updates":[{"timeline":[{},{}]},{"timeline":[]}],"other":[1,2,3,4,5]})", std::nullopt},
        {R"({"updates":[{},{},{}]})", refusal(2, "slides")},
        {R"({"updates":[{"timeline":[{},{},{}]}]})", refusal(2, "steps")},
        // Each timeline within its bound, the two past the bound of them all.
        {R"({"updates":[{"timeline":[{},{}]},{"timeline":[{},{}]}]})",
         "Refused a list of more than 3 steps in all, the most one call may carry."},
        // Only the places named: a timeline elsewhere, and lists inside a step, are the text's own.
        {R"({"timeline":[1,2,3,4,5],"updates":[{"timeline":[[1,2,3,4],{"x":[1,2,3,4]}]}]})", std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            parseJsonText(c.text, JsonTextBounds{.lists = lists});
            EXPECT_EQ(c.error, std::nullopt) << c.text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.description(), c.error.value_or("(read)")) << c.text;
            EXPECT_EQ(std::string(error.what()), error.description());
        }
    }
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
