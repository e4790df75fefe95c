/*
 * Checks the JSON form of events, polls and interaction types. Texts are parsed and decoded into
 * records, whose members are compared, and polls and interaction types are also encoded again.
 * Unknown members are ignored, while a missing or mistyped required member fails the decoding,
 * however deep it sits. Interaction types are checked against a table that ties together their
 * order, raw value and image name.
 */
#include <gtest/gtest.h>

#include "tavit/addin/models/InteractionType.h"
#include "tavit/addin/models/Poll.h"
#include "tavit/addin/models/TavitEvent.h"
#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {
namespace {

using common::decodeJson;
using common::DecodingError;
using common::encodeJson;
using common::Json;

TEST(TavitEvent, ReadsOptionalMembersWhenPresentAndNotNull) {
    const auto full = decodeJson<TavitEvent>(Json::parse(R"({
        "uuid": "e1", "name": "Town hall", "code": "TH24", "hash": "h",
        "account": {"uuid": "a1", "name": "Acme", "plan": "pro"}, "enable_questions": true, "extra": 1})"));
    EXPECT_EQ(full.uuid, "e1");
    EXPECT_EQ(full.name, "Town hall");
    EXPECT_EQ(full.code, "TH24");
    EXPECT_EQ(full.hash, "h");
    // Stops the test before the lines below look into an empty optional.
    ASSERT_TRUE(full.account.has_value());
    EXPECT_EQ(full.account->uuid, "a1");
    EXPECT_EQ(full.account->name, "Acme");
    // An empty optional is not equal to true, so this also proves that the member was read.
    EXPECT_EQ(full.enable_questions, true);

    // A null account and an absent enable_questions both read as no value.
    const auto bare = decodeJson<TavitEvent>(
        Json::parse(R"({"uuid": "e1", "name": "n", "code": "c", "hash": "h", "account": null})"));
    EXPECT_FALSE(bare.account.has_value());
    EXPECT_FALSE(bare.enable_questions.has_value());

    // The service spells the key in snake case; the camel-case spelling is an unknown member.
    const auto camel = decodeJson<TavitEvent>(
        Json::parse(R"({"uuid": "e1", "name": "n", "code": "c", "hash": "h", "enableQuestions": true})"));
    EXPECT_FALSE(camel.enable_questions.has_value());
}

TEST(TavitEvent, FailsWithoutARequiredMemberOrWithABadOptionalOne) {
    // Optional means that a member may be absent or null, not that it may be malformed. The
    // account without a name and the number 1 in place of a boolean both fail the whole event
    // instead of reading as empty.
    const char* bad[] = {
        R"({"uuid": "e1", "name": "n", "code": "c"})",                // no hash
        R"({"uuid": "e1", "name": "n", "code": "c", "hash": null})",  // null hash
        R"({"uuid": "e1", "name": "n", "code": "c", "hash": 5})",     // hash not a text
        R"({"uuid": "e1", "name": "n", "code": "c", "hash": "h", "account": {"uuid": "a"}})",
        R"({"uuid": "e1", "name": "n", "code": "c", "hash": "h", "enable_questions": 1})",
    };
    for (const char* text : bad)
        EXPECT_THROW(decodeJson<TavitEvent>(Json::parse(text)), DecodingError) << text;
}

TEST(Poll, ReadsAndWritesEveryFieldInOrder) {
    const auto poll = decodeJson<Poll>(Json::parse(R"({
        "uuid": "p1", "eventUuid": "e1", "sectionUuid": "s1", "active": true, "isQuiz": false, "color": "red",
        "questions": [{"uuid": "q1", "pollUuid": "p1", "text": "?"}, {"uuid": "q2", "pollUuid": "p1"}]})"));
    // Guards the access to index 1 below.
    ASSERT_EQ(poll.questions.size(), 2u);
    EXPECT_EQ(poll.questions[1].uuid, "q2");
    // The output follows the record's own order, not that of the input: isQuiz came before the
    // questions and is written after them. The unknown members color and text are gone, since only
    // known fields are kept.
    EXPECT_EQ(encodeJson(poll).dump(),
              R"({"uuid":"p1","eventUuid":"e1","sectionUuid":"s1","active":true,)"
              R"("questions":[{"uuid":"q1","pollUuid":"p1"},{"uuid":"q2","pollUuid":"p1"}],"isQuiz":false})");

    const auto empty = decodeJson<Poll>(Json::parse(
        R"({"uuid": "p1", "eventUuid": "e1", "sectionUuid": "s1", "active": false, "questions": [], "isQuiz": true})"));
    // An empty list of questions is valid; the poll does not need one.
    EXPECT_TRUE(empty.questions.empty());
}

TEST(Poll, OneBadPartFailsTheWholeAnswer) {
    // In order: no sectionUuid, no isQuiz, a question without pollUuid, a text for active, and a
    // complete poll followed by an incomplete one. The last shows that good polls are not returned
    // when a later one fails.
    const char* bad[] = {
        R"([{"uuid": "p1", "eventUuid": "e1", "active": true, "questions": [], "isQuiz": false}])",
        R"([{"uuid": "p1", "eventUuid": "e1", "sectionUuid": "s1", "active": true, "questions": []}])",
        R"([{"uuid": "p1", "eventUuid": "e1", "sectionUuid": "s1", "active": true, "questions": [{"uuid": "q"}],
             "isQuiz": false}])",
        R"([{"uuid": "p1", "eventUuid": "e1", "sectionUuid": "s1", "active": "yes", "questions": [], "isQuiz": false}])",
        R"([{"uuid": "p1", "eventUuid": "e1", "sectionUuid": "s1", "active": true, "questions": [], "isQuiz": false},
            {"uuid": "p2"}])",
    };
    for (const char* text : bad)
        EXPECT_THROW(decodeJson<std::vector<Poll>>(Json::parse(text)), DecodingError) << text;
}

TEST(PollSimplified, IsTheDeactivationBodyAndAnswer) {
    // The text is compared as a whole, so uuid has to be written before active.
    EXPECT_EQ(encodeJson(PollSimplified{"p1", false}).dump(), R"({"uuid":"p1","active":false})");
    // Reading, in contrast, accepts the members in another order and skips the unknown x.
    const auto answer = decodeJson<PollSimplified>(Json::parse(R"({"active": false, "uuid": "p1", "x": 0})"));
    EXPECT_EQ(answer.uuid, "p1");
    EXPECT_FALSE(answer.active);
}

TEST(InteractionType, RawValuesTravelAndImageNamesOnlyNamePictures) {
    // The rows stand in the order of allInteractionTypes, because the loop below pairs them by
    // index.
    const struct {
        InteractionType type;
        const char* rawValue;
        const char* imageName;
    } table[] = {
        {InteractionType::Broken, "Broken", "broken"},
        {InteractionType::Join, "Join", "join"},
        {InteractionType::QA, "QA", "qa"},
        {InteractionType::Ideas, "Ideas", "ideas"},
        {InteractionType::MultipleChoice, "MultipleChoice", "multiple-choice"},
        {InteractionType::OpenText, "OpenText", "open-text"},
        {InteractionType::Ranking, "Ranking", "ranking"},
        {InteractionType::Rating, "Rating", "rating"},
        {InteractionType::WordCloud, "WordCloud", "word-cloud"},
        {InteractionType::Quiz, "Quiz", "quiz"},
        {InteractionType::Survey, "Survey", "survey"},
    };
    // Equal sizes keep the index in range for both arrays, and a type added without a row here
    // ends the test.
    ASSERT_EQ(std::size(table), allInteractionTypes.size());
    for (std::size_t index = 0; index < std::size(table); ++index) {
        const auto& row = table[index];
        EXPECT_EQ(allInteractionTypes[index], row.type) << row.rawValue;
        EXPECT_EQ(rawValue(row.type), row.rawValue);
        // The image name is no second spelling of the raw value: MultipleChoice travels as
        // "MultipleChoice" and only its picture is called "multiple-choice".
        EXPECT_EQ(imageName(row.type), row.imageName);
        EXPECT_EQ(interactionTypeFromRawValue(row.rawValue), row.type);
        EXPECT_EQ(encodeJson(row.type), Json(row.rawValue));
        EXPECT_EQ(decodeJson<InteractionType>(Json(row.rawValue)), row.type);
    }
}

TEST(InteractionType, OnlyExactRawValuesRead) {
    // Image names, other letter cases, the empty text and a leading space are all refused; nothing
    // is trimmed or folded before the comparison.
    for (const char* text :
         {"multiple-choice", "multiplechoice", "MULTIPLECHOICE", "quiz", "open-text", "", " Quiz"}) {
        EXPECT_EQ(interactionTypeFromRawValue(text), std::nullopt) << text;
        try {
            decodeJson<InteractionType>(Json(text));
            ADD_FAILURE() << text << " decoded";
        } catch (const DecodingError& error) {
            // A text that names no type has the right JSON kind but an unusable value, hence
            // dataCorrupted.
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << text;
        }
    }
    // A number is not a text at all; here only the error type is checked, not its kind.
    EXPECT_THROW(decodeJson<InteractionType>(Json(3)), DecodingError);
}

}  // namespace
}  // namespace tavit::addin::models
