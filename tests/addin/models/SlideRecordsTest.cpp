/*
 * Checks the records that describe slides and presentations in JSON, together with the printed
 * form and equality of presentation ids. Slide records go through a table that decodes and encodes
 * them and compares the exact text, so member order and omitted nulls matter. HostPresentation is
 * only encoded here, while the metadata records are only decoded. Required members must be present
 * with the right JSON kind; no number, text or boolean is converted into another kind.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

#include "tavit/addin/models/HostPresentation.h"
#include "tavit/addin/models/HostSlide.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/models/PresentationTavitData.h"
#include "tavit/addin/models/SlideCurrentContent.h"
#include "tavit/addin/models/SlideTimelineItem.h"
#include "tavit/addin/models/SlideType.h"
#include "tavit/addin/models/TavitMetadata.h"
#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {
namespace {

using common::decodeJson;
using common::DecodingError;
using common::encodeJson;
using common::Json;

// Reading and writing again gives back exactly the same text (key order included).
template <class T>
std::string roundTrip(const std::string& text) {
    // Unknown members and nulls are lost on the way, so the text comes back unchanged only if it
    // had neither and already followed the record's member order.
    return encodeJson(decodeJson<T>(Json::parse(text))).dump();
}

TEST(SlideRecords, WriteBackWhatTheyReadAndNeverWriteNull) {
    const struct {
        const char* name;
        // Each row points to the roundTrip instance for its own record type, which lets one table
        // cover several types.
        std::string (*roundTrip)(const std::string&);
        const char* input;
        const char* output;
    } cases[] = {
        {"slide with id only", roundTrip<HostSlide>, R"({"id":"256"})", R"({"id":"256"})"},
        {"slide with nulls", roundTrip<HostSlide>, R"({"id":"256","type":null,"timeline":null,"x":1})",
         R"({"id":"256"})"},
        {"slide with free type text", roundTrip<HostSlide>, R"({"id":"256@99","type":"SomethingNew"})",
         R"({"id":"256@99","type":"SomethingNew"})"},
        {"full slide", roundTrip<HostSlide>,
         R"({"timeline":[{"votingLocked":true},{}],"keepPollActive":true,"pollQuestionUuid":"q","pollUuid":"p",)"
         R"("title":"T","type":"TavitPoll","id":"1"})",
         R"({"id":"1","type":"TavitPoll","title":"T","pollUuid":"p","pollQuestionUuid":"q","keepPollActive":true,)"
         R"("timeline":[{"votingLocked":true},{}]})"},
        {"empty timeline item", roundTrip<SlideTimelineItem>, R"({})", R"({})"},
        {"timeline item with nulls", roundTrip<SlideTimelineItem>, R"({"screen":null,"showResults":null})",
         R"({})"},
        {"full timeline item", roundTrip<SlideTimelineItem>,
         R"({"votingLocked":false,"showCorrectAnswers":true,"showResults":false,"pollQuestionUuid":"q","screen":"s"})",
         R"({"screen":"s","pollQuestionUuid":"q","showResults":false,"showCorrectAnswers":true,"votingLocked":false})"},
        {"slide id", roundTrip<HostSlideId>, R"({"id":"7"})", R"({"id":"7"})"},
        {"empty slide id", roundTrip<HostSlideId>, R"({"id":null})", R"({})"},
        {"current content", roundTrip<SlideCurrentContent>, R"({"title":"T","id":"7"})",
         R"({"id":"7","title":"T"})"},
    };
    // The full slide is given in reverse member order and must come out in the record's order,
    // from id to timeline. An empty timeline item stays in its list as {}.
    for (const auto& testCase : cases)
        EXPECT_EQ(testCase.roundTrip(testCase.input), testCase.output) << testCase.name;
}

TEST(SlideRecords, RequiredMembersAndTypesAreChecked) {
    EXPECT_THROW(decodeJson<HostSlide>(Json::parse(R"({"type":"Standard"})")), DecodingError);
    // A slide id is a text even when it looks like a number; 256 is not converted to "256".
    EXPECT_THROW(decodeJson<HostSlide>(Json::parse(R"({"id":256})")), DecodingError);
    EXPECT_THROW(decodeJson<HostSlide>(Json::parse(R"({"id":"1","keepPollActive":"true"})")), DecodingError);
    EXPECT_THROW(decodeJson<SlideTimelineItem>(Json::parse(R"({"showResults":1})")), DecodingError);
    // An empty object is a valid item, as the table above shows, but null is not.
    EXPECT_THROW(decodeJson<SlideTimelineItem>(Json::parse(R"(null)")), DecodingError);
    EXPECT_THROW(decodeJson<SlideCurrentContent>(Json::parse(R"({"title":"T"})")), DecodingError);
}

TEST(TavitMetadata, ReadsTheCapitalisedTimestamp) {
    // The value exceeds 32 bits, so a narrower field would not give it back.
    EXPECT_EQ(decodeJson<TavitMetadata>(Json::parse(R"({"Timestamp": 1734000000123, "other": 1})")).Timestamp,
              1734000000123);
    // The key is case-sensitive, and neither a text nor a boolean passes for a number.
    // 9223372036854775808 is valid JSON but one above the largest signed 64-bit value, so it has
    // to fail instead of wrapping.
    const char* bad[] = {R"({"timestamp": 1})", R"({"Timestamp": "1"})", R"({"Timestamp": true})",
                         R"({"Timestamp": 9223372036854775808})", R"({})"};
    for (const char* text : bad)
        EXPECT_THROW(decodeJson<TavitMetadata>(Json::parse(text)), DecodingError) << text;
}

TEST(SlideType, ReadsOnlyExactRawValues) {
    const char* names[] = {"Standard", "TavitIdeas", "TavitJoining", "TavitPoll", "TavitQA"};
    // The loop pairs both arrays by index, so their sizes and their order must match.
    ASSERT_EQ(std::size(names), allSlideTypes.size());
    for (std::size_t index = 0; index < std::size(names); ++index) {
        EXPECT_EQ(rawValue(allSlideTypes[index]), names[index]);
        EXPECT_EQ(decodeJson<SlideType>(Json(names[index])), allSlideTypes[index]);
        EXPECT_EQ(encodeJson(allSlideTypes[index]), Json(names[index]));
    }
    // The lookup function answers with nullopt, while decoding the same text throws.
    for (const char* text : {"TAVITPOLL", "tavitPoll", "Poll", ""}) {
        EXPECT_EQ(slideTypeFromRawValue(text), std::nullopt) << text;
        EXPECT_THROW(decodeJson<SlideType>(Json(text)), DecodingError) << text;
    }
}

TEST(HostPresentation, LeavesUnknownValuesOutAndAlwaysWritesSlides) {
    HostPresentation bare;
    bare.name = "Deck.pptx";
    bare.timezone = "Europe/Berlin";
    bare.supportedFileFormat = false;
    // The id, the uuids and the colour were never set and leave no key behind. The empty list of
    // slides is still written as [], and supportedFileFormat is written even when false.
    EXPECT_EQ(encodeJson(bare).dump(),
              R"({"name":"Deck.pptx","timezone":"Europe/Berlin","slides":[],"supportedFileFormat":false})");

    // Copied from the first record, so the name and the timezone carry over into the expected
    // text.
    HostPresentation full = bare;
    full.id = "pres-1";
    full.eventUuid = "e1";
    full.eventSectionUuid = "s1";
    full.backgroundColor = "#1A2B3C";
    full.supportedFileFormat = true;
    HostSlide slide;
    slide.id = "256";
    slide.type = "Standard";
    full.slides.push_back(slide);
    // The optional members appear at fixed places among the others: backgroundColor was set before
    // the slide was added but is written after the slides.
    EXPECT_EQ(encodeJson(full).dump(),
              R"({"id":"pres-1","eventUuid":"e1","eventSectionUuid":"s1","name":"Deck.pptx",)"
              R"("timezone":"Europe/Berlin","slides":[{"id":"256","type":"Standard"}],)"
              R"("backgroundColor":"#1A2B3C","supportedFileFormat":true})");
}

TEST(PresentationId, PrintsTheLow32BitsAndComparesAll64) {
    const PresentationId one{1};
    // This is 0x100000001. Its low 32 bits are 1, so it prints exactly like the id 1 although the
    // two are different; the printed form is no unique key.
    const PresentationId aboveTwoTo32{(std::uint64_t{1} << 32) + 1};
    EXPECT_EQ(one.description(), "pres_0x00000001");
    EXPECT_EQ(aboveTwoTo32.description(), "pres_0x00000001");
    // The upper half 0x12345678 is dropped and the lower half 0xFABCDEF0 is printed.
    EXPECT_EQ(PresentationId{0x12345678FABCDEF0ull}.description(), "pres_0xFABCDEF0");
    EXPECT_NE(one, aboveTwoTo32);
    EXPECT_EQ(one, PresentationId{1});

    std::ostringstream stream;
    stream << PresentationId{0x2A};
    // Short values are padded with zeros to eight digits.
    EXPECT_EQ(stream.str(), "pres_0x0000002A");

    // The repeated id 1 is dropped, while the id that merely prints the same stays, which leaves
    // two.
    const std::unordered_set<PresentationId> ids{one, aboveTwoTo32, PresentationId{1}};
    EXPECT_EQ(ids.size(), 2u);
}

TEST(PresentationTavitData, NeedsBothUuidsAsTexts) {
    const auto data = decodeJson<PresentationTavitData>(
        Json::parse(R"({"eventUuid":"e-1","eventSectionUuid":"","other":1})"));
    EXPECT_EQ(data.eventUuid, "e-1");
    // An empty text is accepted as a uuid; only a missing member, null or another JSON kind is
    // refused.
    EXPECT_EQ(data.eventSectionUuid, "");
    for (const char* text :
         {R"({"eventUuid":"e-1"})", R"({"eventSectionUuid":"s-1"})",
          R"({"eventUuid":"e-1","eventSectionUuid":null})", R"({"eventUuid":1,"eventSectionUuid":"s-1"})"})
        EXPECT_THROW(decodeJson<PresentationTavitData>(Json::parse(text)), DecodingError) << text;
}

}  // namespace
}  // namespace tavit::addin::models
