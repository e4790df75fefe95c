/*
 * Checks the decoding of slide contents, slide insertions and content updates. SlideContent reads
 * only some members, and its version decides about the title. The insertion and the update
 * therefore carry the content twice, once decoded and once as JSON text that still holds the
 * members SlideContent leaves out. A bad part fails the whole record, and for content that cannot
 * be turned into text the error also has to name the path. The field names of an update are
 * checked against their full list.
 */
#include <gtest/gtest.h>

#include "tavit/addin/models/SlideContent.h"
#include "tavit/addin/models/SlideContentUpdate.h"
#include "tavit/addin/models/SlideInsertion.h"
#include "tavit/common/records/JSONValue.h"
#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {
namespace {

using common::CodingPath;
using common::decodeJson;
using common::DecodingError;
using common::Json;

// The same JSON value, whatever the order of object members.
bool sameJson(const std::string& text, const Json& expected) {
    // nlohmann::json keeps object members sorted by key, so converting both sides removes any
    // difference in member order. The order of array elements still counts.
    return nlohmann::json::parse(text) == nlohmann::json(expected);
}

TEST(SlideContent, VersionDecidesWhetherTheTitleIsRead) {
    // There is no placeholderVersion here, so the content counts as version 1 and its title is
    // read as a text. The unknown x is ignored.
    const auto version1 = decodeJson<SlideContent>(Json::parse(R"({"interactionType": "Quiz", "title": "T",
        "footerInfoText": "f", "reminderText": "r", "speakerNotes": "n", "interactionImageUrl": "u", "x": 1})"));
    EXPECT_EQ(version1.placeholderVersion, 1);
    EXPECT_EQ(version1.interactionType, InteractionType::Quiz);
    EXPECT_EQ(version1.title, "T");
    EXPECT_EQ(version1.footerInfoText, "f");
    EXPECT_EQ(version1.reminderText, "r");
    EXPECT_EQ(version1.speakerNotes, "n");
    EXPECT_EQ(version1.interactionImageUrl, "u");

    const auto nullVersion = decodeJson<SlideContent>(
        Json::parse(R"({"placeholderVersion": null, "interactionType": "OpenText", "title": "T"})"));
    // Null is treated like a missing version and also gives 1.
    EXPECT_EQ(nullVersion.placeholderVersion, 1);

    // The second layout's title is an object of its own; it is not read here.
    const auto version2 = decodeJson<SlideContent>(
        Json::parse(R"({"placeholderVersion": 2, "interactionType": "QA", "title": {"text": "T"}})"));
    EXPECT_EQ(version2.placeholderVersion, 2);
    // The title stays empty although the JSON has one. Reading it as a text would fail, because in
    // version 2 it is an object.
    EXPECT_EQ(version2.title, "");
    EXPECT_FALSE(version2.footerInfoText.has_value());

    // Refused later when drawing, not when reading.
    EXPECT_EQ(decodeJson<SlideContent>(Json::parse(R"({"placeholderVersion": 3, "interactionType": "QA"})"))
                  .placeholderVersion,
              3);
}

TEST(SlideContent, FailsOnAMissingOrInvalidRequiredMember) {
    // The version has to be a JSON integer: "2", true and 1.5 are refused and do not fall back to
    // 1. An optional member of the wrong kind, such as the number 7 for speakerNotes, fails as
    // well.
    const char* bad[] = {
        R"({"interactionType": "Quiz"})",  // version 1 needs a title
        R"({"interactionType": "Quiz", "title": null})",
        R"({"placeholderVersion": 2})",                                  // no interaction type
        R"({"placeholderVersion": 2, "interactionType": "quiz"})",       // letter case
        R"({"placeholderVersion": 2, "interactionType": "open-text"})",  // image name
        R"({"placeholderVersion": "2", "interactionType": "QA"})",
        R"({"placeholderVersion": true, "interactionType": "QA"})",
        R"({"placeholderVersion": 1.5, "interactionType": "QA"})",
        R"({"placeholderVersion": 2, "interactionType": "QA", "speakerNotes": 7})",
        R"(null)",
        R"([])",
    };
    for (const char* text : bad)
        EXPECT_THROW(decodeJson<SlideContent>(Json::parse(text)), DecodingError) << text;
}

TEST(SlideInsertion, KeepsTheWholeContentAsCompactJson) {
    // The content mixes members that SlideContent reads with some it does not, such as corner and
    // colors, and includes a null inside an array. All of them have to reappear in contentJson.
    const Json json = Json::parse(R"({
        "type": "TavitPoll", "pollUuid": "p1", "pollQuestionUuid": "q1", "keepPollActive": false,
        "timeline": [{"screen": "question"}, {"showResults": true}],
        "content": {"placeholderVersion": 2, "interactionType": "MultipleChoice",
                    "title": {"text": "Pick one", "size": 40}, "corner": {"code": "ABC"},
                    "colors": ["#FFFFFF", null], "interactionImageUrl": "https://x/y.svg"},
        "insertAfterSlideId": "256@17", "unknown": true})");
    const auto insertion = decodeJson<SlideInsertion>(json);
    EXPECT_EQ(insertion.type, SlideType::TavitPoll);
    EXPECT_EQ(insertion.pollUuid, "p1");
    EXPECT_EQ(insertion.pollQuestionUuid, "q1");
    // An empty optional is not equal to false, so this passes only if the member was read.
    EXPECT_EQ(insertion.keepPollActive, false);
    // The size below is taken through the optional, so it must hold a value first.
    ASSERT_TRUE(insertion.timeline.has_value());
    EXPECT_EQ(insertion.timeline->size(), 2u);
    EXPECT_EQ(insertion.content.interactionType, InteractionType::MultipleChoice);
    EXPECT_EQ(insertion.content.interactionImageUrl, "https://x/y.svg");
    EXPECT_EQ(insertion.insertAfterSlideId, "256@17");

    // Compact: no whitespace outside the texts.
    EXPECT_EQ(Json::parse(insertion.contentJson).dump(), insertion.contentJson);
    // Compared with the parsed input and not with the decoded content, which has no place for
    // corner, colors or the title object.
    EXPECT_TRUE(sameJson(insertion.contentJson, json.at("content"))) << insertion.contentJson;
}

TEST(SlideInsertion, OptionalMembersMayBeNullOrMissing) {
    const auto insertion = decodeJson<SlideInsertion>(Json::parse(
        R"({"type": "TavitQA", "pollUuid": null, "timeline": null, "content": {"interactionType": "QA", "title": "Q"}})"));
    EXPECT_FALSE(insertion.pollUuid.has_value());
    EXPECT_FALSE(insertion.pollQuestionUuid.has_value());
    // Absent stays distinct from false: the caller can tell that nothing was said about keeping
    // the poll active.
    EXPECT_FALSE(insertion.keepPollActive.has_value());
    EXPECT_FALSE(insertion.timeline.has_value());
    EXPECT_FALSE(insertion.insertAfterSlideId.has_value());
    EXPECT_EQ(insertion.content.title, "Q");
    // Only what the input had is written. The version that decoding assumes, 1, does not appear in
    // the kept text.
    EXPECT_EQ(insertion.contentJson, R"({"interactionType":"QA","title":"Q"})");
}

TEST(SlideInsertion, FailsAsAWhole) {
    // Errors inside the content count too: an unknown interaction type or a version 1 content
    // without a title fails the insertion, as does a timeline entry that is a number instead of an
    // object.
    const char* bad[] = {
        R"({"type": "TavitPoll"})",  // no content
        R"({"type": "TavitPoll", "content": null})",
        R"({"type": "tavitpoll", "content": {"interactionType": "QA", "title": "Q"}})",  // letter case
        R"({"type": "Custom", "content": {"interactionType": "QA", "title": "Q"}})",     // no SlideType
        R"({"content": {"interactionType": "QA", "title": "Q"}})",                       // no type
        R"({"type": "TavitQA", "content": {"interactionType": "Unknown", "title": "Q"}})",
        R"({"type": "TavitQA", "content": {"interactionType": "QA"}})",
        R"({"type": "TavitQA", "timeline": [1], "content": {"interactionType": "QA", "title": "Q"}})",
    };
    for (const char* text : bad)
        EXPECT_THROW(decodeJson<SlideInsertion>(Json::parse(text)), DecodingError) << text;
}

TEST(SlideInsertion, ContentThatIsNotUtf8FailsAtTheContentKey) {
    // The title is added after parsing because the parser itself rejects bytes that are not UTF-8.
    // Assigning a string to a Json value does not check them; the fault shows only when the value
    // is written as text.
    Json json = Json::parse(R"({"type": "TavitQA", "content": {"interactionType": "QA"}})");
    json["content"]["title"] = "caf\xE9";  // Latin-1, not UTF-8
    try {
        // The insertion is wrapped in an array so that the path also has to carry the outer index:
        // "[0]" for the element, then "content".
        decodeJson<std::vector<SlideInsertion>>(Json::array({json}));
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.description(), "Encoded JSON is not valid UTF-8");
        EXPECT_EQ(error.codingPath(), (CodingPath{"[0]", "content"}));
    }
}

TEST(SlideInsertion, DeeplyNestedContentFailsWithThePathWhereItStopped) {
    // The arrays are nested far deeper than the expected path is long, so decoding has to stop on
    // the way down and report where.
    const std::size_t depth = 50'000;
    const std::string text =
        R"({"type": "TavitQA", "content": {"interactionType": "QA", "title": "Q", "extra": )" +
        std::string(depth, '[') + std::string(depth, ']') + "}}";
    try {
        decodeJson<SlideInsertion>(Json::parse(text));
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        CodingPath expected{"content", "extra"};
        // The two keys stay and the rest is filled with "[0]", one for each array entered. The 1
        // stands for the content key, which lies above the counted depth. With a maximum of 4 the
        // path would have five parts: content, extra and three times "[0]".
        expected.resize(1 + common::kJSONValueMaximumDepth, "[0]");
        EXPECT_EQ(error.codingPath(), expected);
    }
}

TEST(SlideContentUpdate, ReadsFieldsAndKeepsTheExpectedContentAsJson) {
    const Json json =
        Json::parse(R"({"id": "257", "updateFields": ["title", "slideBackgroundColor", "eventCode"],
        "expectedContent": {"placeholderVersion": 2, "interactionType": "WordCloud", "footer": {"text": "F"}}})");
    const auto update = decodeJson<SlideContentUpdate>(json);
    EXPECT_EQ(update.id, "257");
    // The fields keep the order of the input, which is not the alphabetical order of
    // allSlideContentFields.
    EXPECT_EQ(update.updateFields,
              (std::vector{SlideContentField::title, SlideContentField::slideBackgroundColor,
                           SlideContentField::eventCode}));
    EXPECT_EQ(update.expectedContent.interactionType, InteractionType::WordCloud);
    // The footer is an object here, and its text has to survive in the kept JSON.
    EXPECT_TRUE(sameJson(update.expectedContentJson, json.at("expectedContent")))
        << update.expectedContentJson;

    const auto noFields = decodeJson<SlideContentUpdate>(Json::parse(
        R"({"id": "1", "updateFields": [], "expectedContent": {"interactionType": "QA", "title": "Q"}})"));
    // An empty list is a valid update, whereas a missing updateFields fails in the next test.
    EXPECT_TRUE(noFields.updateFields.empty());
}

TEST(SlideContentUpdate, AnUnknownFieldFailsTheUpdate) {
    // In the first text a valid field comes before the wrong one: "Title" is not skipped but fails
    // the update. The last three each lack one required member.
    const char* bad[] = {
        R"({"id": "1", "updateFields": ["title", "Title"], "expectedContent": {"interactionType": "QA", "title": "Q"}})",
        R"({"id": "1", "updateFields": ["background"], "expectedContent": {"interactionType": "QA", "title": "Q"}})",
        R"({"id": "1", "expectedContent": {"interactionType": "QA", "title": "Q"}})",
        R"({"updateFields": [], "expectedContent": {"interactionType": "QA", "title": "Q"}})",
        R"({"id": "1", "updateFields": []})",
    };
    for (const char* text : bad)
        EXPECT_THROW(decodeJson<SlideContentUpdate>(Json::parse(text)), DecodingError) << text;
}

TEST(SlideContentField, RawValuesAreTheCaseNames) {
    // Listed in the order of allSlideContentFields, since both are walked with the same index.
    const char* names[] = {
        "eventCode",    "corner", "footer", "interactionImageUrl", "interactionType", "slideBackgroundColor",
        "speakerNotes", "title"};
    // Ends the test before the loop could index past the shorter array, for instance after a field
    // was added to only one of them.
    ASSERT_EQ(std::size(names), allSlideContentFields.size());
    for (std::size_t index = 0; index < std::size(names); ++index) {
        EXPECT_EQ(rawValue(allSlideContentFields[index]), names[index]);
        EXPECT_EQ(slideContentFieldFromRawValue(names[index]), allSlideContentFields[index]);
    }
}

}  // namespace
}  // namespace tavit::addin::models
