/*
 * Runs the bridge's slide queries and removals against a deck of three slides and compares both
 * the results and the log. The calls differ in how they take an id: the index lookup wants the
 * bare number, while the content query and the removal also accept a text with a timestamp behind
 * '@'. They also differ in how they fail, by an exception, by no value, or by leaving one element
 * out while the rest goes on. The fixture prepares the deck, and its helpers turn records and
 * contents into plain lists, so that order and number are checked together.
 */
#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "BridgeFixture.h"
#include "tavit/addin/bridges/NativeBridgeErrors.h"
#include "tavit/native/com/NativeResults.h"

namespace tavit::addin::bridges::testing {
namespace {

using models::HostSlideId;
using models::SlideCurrentContent;
using ::testing::IsEmpty;

constexpr const char* kSlideTimestamp17 = "eyJUaW1lc3RhbXAiOjE3fQ==";  // {"Timestamp":17}
// Must differ from the id of the registered deck. It also shows up in an expected message, padded
// to eight hex digits as pres_0x00000042.
constexpr std::uint64_t kUnregistered = 0x42;

// The registered deck with three slides, SlideIDs 256 to 258, its window showing the first; the second is
// a placeholder slide with a title and an interaction picture.
class SlideLookupTest : public BridgeDeckTest {
  protected:
    // At() counts from 1, so the placeholder is the second slide, SlideID 257. The tags set here
    // are what the content query reports: the picture's tag gives the type "multiplechoice", and
    // the text box marked as title gives "Question?". Slides 256 and 258 stay blank and serve as
    // the cases without values.
    void SetUp() override {
        BridgeDeckTest::SetUp();
        for (int i = 0; i < 3; ++i)
            deck->slides().Append();
        deck->windows().items().at(0)->view().GotoSlide(1);
        ppt::Slide& placeholder = *deck->slides().At(2);
        placeholder.shapes()
            .AddPicture("/tmp/poll.svg", ppt::Bounds{0, 0, 10, 10})
            ->tags()
            .Set("INTERACTION_TYPE", "multiplechoice");
        placeholder.shapes()
            .AddTextbox(ppt::Bounds{0, 0, 100, 20}, "Question?")
            ->tags()
            .Set("TAVIT_ELEMENT", "title");
    }

    // Keeps the texts in the order they were logged, so comparing with a full list also catches an
    // extra, missing or misplaced record.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const Record& record : log_.records())
            texts.push_back(record.message);
        return texts;
    }
};

using Row = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>;

// Turns the contents into tuples, which compare field by field and keep an absent value distinct
// from an empty text.
std::vector<Row> rows(const std::vector<SlideCurrentContent>& contents) {
    std::vector<Row> result;
    for (const SlideCurrentContent& content : contents)
        result.emplace_back(content.id, content.interactionType, content.title);
    return result;
}

// The index counts from 1, so SlideID 256 gives 1 and 258 gives 3.
TEST_F(SlideLookupTest, TheIndexOfASlideIsFoundByItsBareSlideIdOnly) {
    EXPECT_EQ(NativeBridge::getSlideIndexFromSlideId(id, "256"), 1);
    EXPECT_EQ(NativeBridge::getSlideIndexFromSlideId(id, "258"), 3);
    EXPECT_THAT(log_.records(), IsEmpty());

    // The page's slide id text with its timestamp names no slide here.
    try {
        // The suffix is not cut off here, so the whole text "256@17" is looked up and fails
        // although slide 256 exists. The failure is both logged and thrown, with the same code.
        // Without the line after the call, a lookup that throws nothing would pass unnoticed.
        NativeBridge::getSlideIndexFromSlideId(id, "256@17");
        ADD_FAILURE() << "nothing thrown";
    } catch (const NativeBridgeErrors& error) {
        EXPECT_EQ(error, NativeBridgeErrors::genericError(native::E_SLIDE_NOT_FOUND));
    }
    const std::vector<Record> records = log_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::error);
    EXPECT_EQ(records[0].message,
              "Unable to get slide index for a slide id '256@17'. HRESULT=E_SLIDE_NOT_FOUND (0x80040203)");
    EXPECT_EQ(records[0].metadata, (platform::log::Metadata{{"HResult", "E_SLIDE_NOT_FOUND (0x80040203)"}}));
    EXPECT_EQ(records[0].function, "getSlideIndexFromSlideId(inPresentation:id:)");
}

// A slide without metadata gives its bare number and no record. For an unregistered presentation
// this call logs and returns no value, where the index lookup throws.
TEST_F(SlideLookupTest, TheCurrentSlideIdCarriesTheTimestampOfItsMetadata) {
    EXPECT_EQ(NativeBridge::getCurrentSlideId(id), "256");
    deck->slides().At(1)->tags().Set("TAVIT_METADATA", kSlideTimestamp17);
    EXPECT_EQ(NativeBridge::getCurrentSlideId(id), "256@17");
    EXPECT_THAT(log_.records(), IsEmpty());

    EXPECT_EQ(NativeBridge::getCurrentSlideId(kUnregistered), std::nullopt);
    const std::vector<Record> records = log_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message,
              "Failed to get current slide id. HRESULT=E_PRESENTATION_NOT_FOUND (0x80040204)");
    EXPECT_EQ(records[0].function, "getCurrentSlideId(fromPresentation:)");
    EXPECT_EQ(records[0].metadata.count("HResult"), 1u);
}

TEST_F(SlideLookupTest, SlidesContentAnswersEachIdThatNamesASlideId) {
    EXPECT_THAT(runToEnd(NativeBridge::getSlidesContent(id, {}, false, false)), IsEmpty());
    EXPECT_THAT(deck->slides().calls(), IsEmpty()) << "no native call for no slides";
    EXPECT_THAT(log_.records(), IsEmpty());

    // Five ids give four answers in request order. The null id is dropped, as there is nothing to
    // answer it with. "abc" names no number and 999 no slide, but both come back with empty
    // values. "257@5" finds slide 257, which has no timestamp of its own, and is returned with the
    // text that was asked for.
    const std::vector<HostSlideId> slides{{std::nullopt}, {"abc"}, {"257@5"}, {"256"}, {"999"}};
    const std::vector<Row> expected{{"abc", std::nullopt, std::nullopt},
                                    {"257@5", "multiplechoice", "Question?"},
                                    {"256", std::nullopt, std::nullopt},
                                    {"999", std::nullopt, std::nullopt}};
    EXPECT_EQ(rows(runToEnd(NativeBridge::getSlidesContent(id, slides, false, false))), expected);
    // The flag reaches the native and changes nothing.
    EXPECT_EQ(rows(runToEnd(NativeBridge::getSlidesContent(id, slides, true, false))), expected);

    // The two calls above have logged as well, so the list is emptied to leave the records of a
    // single call.
    log_.clear();
    runToEnd(NativeBridge::getSlidesContent(id, slides, false, false));
    // One line each for the null id and "abc", then two for each of the three numeric ids: eight
    // in all. Absent values are written as empty texts, hence the double blanks.
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Received HostSlide.Id with null value. Cannot update slide's content title.",
                              "Unable to convert HostSlide.Id abc to PowerPoint value.",
                              "Requesting slide content for id 257",
                              "SlideCurrentContent: id: 257@5 type: multiplechoice title: Question?",
                              "Requesting slide content for id 256",
                              "SlideCurrentContent: id: 256 type:  title: ",
                              "Requesting slide content for id 999",
                              "SlideCurrentContent: id: 999 type:  title: ",
                          }));
    for (const Record& record : log_.records()) {
        // The null id is logged at trace level like the progress lines; of these records only the
        // id that cannot be converted is an error.
        EXPECT_EQ(record.level, record.message.starts_with("Unable") ? Level::error : Level::trace);
        EXPECT_THAT(record.metadata, IsEmpty());
        EXPECT_EQ(record.function,
                  "getSlidesContent(fromPresentation:slides:withoutControlCharacters:isPeriodicPolling:)");
    }
}

// With the polling flag set, the request and result lines of 257 and 256 disappear, while the
// lines about unusable ids stay. The answers do not change: three for four ids.
TEST_F(SlideLookupTest, PeriodicPollingSilencesOnlyTheProgressRecords) {
    const std::vector<HostSlideId> slides{{std::nullopt}, {"abc"}, {"257"}, {"256"}};
    EXPECT_EQ(runToEnd(NativeBridge::getSlidesContent(id, slides, false, true)).size(), 3u);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Received HostSlide.Id with null value. Cannot update slide's content title.",
                              "Unable to convert HostSlide.Id abc to PowerPoint value.",
                          }));

    // Failed calls are logged whatever the flag: an unregistered presentation leaves each slide out, with
    // one line for the call.
    log_.clear();
    // "abc" is still answered, because an id that is no number gets its empty entry without the
    // presentation. The two numeric ids are left out, unlike 999 in the test above, which was
    // answered with empty values.
    const std::vector<SlideCurrentContent> contents =
        runToEnd(NativeBridge::getSlidesContent(kUnregistered, slides, false, true));
    EXPECT_EQ(rows(contents), (std::vector<Row>{{"abc", std::nullopt, std::nullopt}}));
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "Received HostSlide.Id with null value. Cannot update slide's content title.",
                  "Unable to convert HostSlide.Id abc to PowerPoint value.",
                  "Failed to get content of slides of presentation pres_0x00000042. "
                  "HRESULT=E_PRESENTATION_NOT_FOUND (0x80040204)",
              }));
    EXPECT_EQ(log_.records()[2].metadata.count("HResult"), 1u);
}

// The result counts the slides that were really deleted and not the ids passed in. An id that is
// no number and an id without a slide each give one record and add nothing.
TEST_F(SlideLookupTest, SlidesAreRemovedOneByOneAndCounted) {
    EXPECT_EQ(runToEnd(NativeBridge::removeSlides(id, {})), 0);
    EXPECT_THAT(deck->slides().calls(), IsEmpty());

    // A deck whose slides are numbered from 1.
    deck->slides().SetNextSlideId(1);
    // The new slide gets SlideID 1, so "1@2" below shows that the number before the '@' is a
    // SlideID. Read as a position, it would remove slide 256 instead.
    deck->slides().Append();
    EXPECT_EQ(runToEnd(NativeBridge::removeSlides(id, {"1@2", "abc", "999999"})), 1);
    EXPECT_EQ(deck->slides().FindBySlideId(1), nullptr);
    EXPECT_EQ(deck->slides().items().size(), 3u);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Unable to convert slide id abc to PowerPoint value.",
                              "Failed to delete slide 999999. HRESULT=E_SLIDE_NOT_FOUND (0x80040203)",
                          }));
    EXPECT_THAT(log_.records()[0].metadata, IsEmpty());
    EXPECT_EQ(log_.records()[1].metadata.count("HResult"), 1u);

    // A failure in the middle neither stops the loop nor undoes what went before.
    EXPECT_EQ(runToEnd(NativeBridge::removeSlides(id, {"256", "256", "258"})), 2);
    // The second "256" fails because the first one has already removed that slide. 258 is deleted
    // all the same, which leaves 257 alone.
    EXPECT_EQ(deck->slides().items().size(), 1u);
    EXPECT_EQ(deck->slides().items()[0]->slideId(), 257);
}

TEST_F(SlideLookupTest, AFaultRepeatedByTheElementsOfOneCallWritesOneLineWithTheirCount) {
    // 10,000 elements alike (none names a slide, so the deck's bound lets them through): each wrote a line
    // of its own. The first element's line is written where it came, with the count of the others.
    const std::size_t n = 10'000;
    // Each case gives one call ten thousand elements and lists every line it may write. The number
    // in the line counts the others, so 10,000 equal faults read "9999 more".
    const struct {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> lines;
    } cases[] = {
        {"slides without an id",
         [&] {
             runToEnd(NativeBridge::getSlidesContent(id, std::vector<HostSlideId>(n, HostSlideId{}), false,
                                                     false));
         },
         {"Received HostSlide.Id with null value. Cannot update slide's content title. The same for 9999 "
          "more "
          "slides of the call."}},
        {"slides whose ids name no SlideID, and one that does",
         [&] {
             // The ids x1 to x9999 are faulty and "256" is valid, so the line names x1 and counts
             // 9998 more. The call runs with the polling flag set, since the progress lines of
             // slide 256 would otherwise appear in the list.
             std::vector<HostSlideId> slides;
             for (std::size_t i = 1; i < n; ++i)
                 slides.push_back({"x" + std::to_string(i)});
             slides.push_back({"256"});
             runToEnd(NativeBridge::getSlidesContent(id, slides, false, true));
         },
         {"Unable to convert HostSlide.Id x1 to PowerPoint value. The same for 9998 more slides of the "
          "call."}},
        {"removals of ids that name no SlideID",
         [&] {
             // Here the numbering starts at x0 and all 10,000 ids are faulty, which gives 9999
             // more behind the first.
             std::vector<std::string> ids;
             for (std::size_t i = 0; i < n; ++i)
                 ids.push_back("x" + std::to_string(i));
             EXPECT_EQ(runToEnd(NativeBridge::removeSlides(id, ids)), 0);
         },
         {"Unable to convert slide id x0 to PowerPoint value. The same for 9999 more slides of the call."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        c.call();
        EXPECT_EQ(messages(), c.lines);
    }
    // None of the ids passed for removal names a slide, so the deck must be unchanged after all
    // the cases.
    EXPECT_EQ(deck->slides().items().size(), 3u);
}

}  // namespace
}  // namespace tavit::addin::bridges::testing
