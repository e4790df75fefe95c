// Placeholder-slide insertion: what the bridge hands the insert natives for each layout, when it refreshes
// the images cache, how failures are reported, and a request of several insertions against the native
// layer and a stand-in deck.
#include <gmock/gmock.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "SlideFixture.h"
#include "tavit/addin/models/SlideInsertion.h"
#include "tavit/base64/Base64.h"
#include "tavit/common/records/JsonText.h"

namespace tavit::addin::bridges::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace async = platform::async;
using models::InteractionType;
using models::SlideInsertion;
using models::SlideTimelineItem;

// These signatures are compared with the function field of the log records, which tells which
// layout's path reported a failure.
constexpr const char* kV1 = "insertPlaceholderSlideV1(presentationId:insertion:cache:insertedSlidesIds:)";
constexpr const char* kV2 = "insertPlaceholderSlideV2(presentationId:insertion:cache:insertedSlidesIds:)";
constexpr const char* kV2Content =
    R"({"placeholderVersion":2,"interactionType":"OpenText","title":{"text":"Favourite café?"}})";

// Adapts the request to the Task<void> that run() takes: the result leaves through the pointer,
// which stays without a value if the coroutine never reaches its end. The other arguments are
// taken by value so that they live in the coroutine frame while the task is suspended. The
// pointed-to optional must outlive the task.
async::Task<void> insertAll(std::uint64_t presentation, std::vector<SlideInsertion> insertions,
                            imagescache::ImagesCacheFactory makeCache,
                            std::optional<std::vector<std::string>>* ids) {
    *ids = co_await NativeBridge::insertSlides(presentation, std::move(insertions), std::move(makeCache));
}

// Builds a valid insertion that each test then alters. The layout number is stored unchecked,
// which lets a test ask for the unsupported versions 0 and 3. The content JSON is set whatever the
// layout, while the separate title is set for layout 1 alone.
SlideInsertion insertion(int layout, std::optional<std::string> pollUuid = "poll-1") {
    SlideInsertion i;
    i.type = models::SlideType::TavitPoll;
    i.pollUuid = std::move(pollUuid);
    i.content.placeholderVersion = layout;
    i.content.interactionType = InteractionType::OpenText;
    if (layout == 1)
        i.content.title = "Favourite café?";
    i.contentJson = kV2Content;
    return i;
}

class SlideInsertionTest : public SlideRequestTest {
  protected:
    // Runs one whole request and returns the ids it reports. A presentation of 0 stands for the
    // registered deck, so 0 itself cannot be tested through this helper. If the request does not
    // end, the test is marked failed and an empty list comes back, so the caller can go on without
    // reading an empty optional.
    std::vector<std::string> insert(std::vector<SlideInsertion> insertions, std::uint64_t presentation = 0) {
        std::optional<std::vector<std::string>> ids;
        run(insertAll(presentation ? presentation : id, std::move(insertions), cacheFactory(), &ids));
        EXPECT_TRUE(ids.has_value()) << "the request did not end";
        return ids.value_or(std::vector<std::string>{});
    }
};

// Shows that an absent timeline and an empty one stay distinct. Both have a step count of 0, but
// the absent one has the flag off and an empty tag text, while the empty one has the flag on and
// the tag "W10=". With the scripted answer the deck is not touched, so each of the six runs starts
// from the same state.
TEST_F(SlideInsertionTest, TagTextsTimelineFlagAndCountOfBothLayouts) {
    writeAllPictures();
    recordingNatives().insertAnswer = ScriptedInsert{S_OK, "257"};
    const std::vector<SlideTimelineItem> three{
        {"results", {}, true, {}, {}}, {"question", "q-2", {}, {}, {}}, {{}, {}, {}, {}, false}};
    const struct {
        std::optional<std::vector<SlideTimelineItem>> timeline;
        std::optional<bool> keepPollActive;
        bool hasTimeline;
        std::uint32_t steps;
        std::string keepText;
    } cases[] = {
        {std::nullopt, std::nullopt, false, 0, ""},
        {std::vector<SlideTimelineItem>{}, false, true, 0, "false"},
        {three, true, true, 3, "true"},
    };
    for (int layout : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "layout " << layout << ", " << c.steps << " steps");
            // The recorder keeps adding to its list, so it is emptied before each run; otherwise
            // the size check and index 0 below would refer to an earlier case.
            recordingNatives().insertions.clear();
            SlideInsertion i = insertion(layout, std::nullopt);
            i.timeline = c.timeline;
            i.keepPollActive = c.keepPollActive;
            EXPECT_THAT(insert({i}), ElementsAre("257"));
            ASSERT_EQ(recordingNatives().insertions.size(), 1u);
            const RecordedInsertion& call = recordingNatives().insertions[0];
            EXPECT_EQ(call.layout, layout);
            EXPECT_EQ(call.presentationId, id);
            EXPECT_EQ(call.hasTimeline, c.hasTimeline);
            EXPECT_EQ(call.timelineStepsCount, c.steps);
            EXPECT_EQ(call.metadata.type, "TavitPoll");
            // A null pointer is recorded as no value, which does not equal "". These checks
            // therefore require that an absent value arrives as an empty text and not as null.
            EXPECT_EQ(call.metadata.pollUuid, "");
            EXPECT_EQ(call.metadata.pollQuestionUuid, "");
            EXPECT_EQ(call.metadata.keepPollActive, c.keepText);
            EXPECT_EQ(call.insertAfterSlideId, "");
            ASSERT_TRUE(call.metadata.timeline.has_value());
            if (!c.timeline) {
                EXPECT_EQ(*call.metadata.timeline, "");
            } else if (c.timeline->empty()) {
                EXPECT_EQ(*call.metadata.timeline, "W10=");  // "[]"
            } else {
                // The tag is decoded and parsed back instead of being compared with a fixed text,
                // so the check does not depend on key order or on how absent fields are written.
                // One field of each item is enough to show that the three kept their order.
                const auto json = platform::base64::decode(*call.metadata.timeline);
                ASSERT_TRUE(json.has_value());
                const auto items = common::decodeJsonText<std::vector<SlideTimelineItem>>(
                    std::string(json->begin(), json->end()));
                ASSERT_EQ(items.size(), 3u);
                EXPECT_EQ(items[0].showResults, true);
                EXPECT_EQ(items[1].pollQuestionUuid, "q-2");
                EXPECT_EQ(items[2].votingLocked, false);
            }
        }
    }
}

// The JSON has uneven blanks, an unusual key order, an unknown key and characters outside ASCII.
// Parsing it and writing it out again would be likely to change one of these, so equality shows
// that the text is passed through as it came.
TEST_F(SlideInsertionTest, ContentJsonAndPathsReachTheLayout2NativeByteForByte) {
    writeAllPictures();
    recordingNatives().insertAnswer = ScriptedInsert{S_OK, "300"};
    SlideInsertion i = insertion(2);
    i.contentJson =
        "{ \"zeta\" : 1,\"title\":{\"text\":\"Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x98\x95\"} ,"
        "\"interactionType\":\"OpenText\",\"alpha\":[ ] }";
    // A given position is handed on as text; the tests that leave it out expect an empty text in
    // the same argument.
    i.insertAfterSlideId = "257";
    EXPECT_THAT(insert({i}), ElementsAre("300"));
    ASSERT_EQ(recordingNatives().insertions.size(), 1u);
    const RecordedInsertion& call = recordingNatives().insertions[0];
    EXPECT_EQ(call.contentJson, i.contentJson);
    EXPECT_EQ(call.interactionImagePath, picture("open-text.svg"));
    EXPECT_EQ(call.logoImagePath, picture("tavit-logo-white.svg"));
    EXPECT_EQ(call.footerInfoIconPath, picture("info-white.svg"));
    EXPECT_EQ(call.insertAfterSlideId, "257");
    EXPECT_EQ(call.metadata.pollUuid, "poll-1");
}

// Each layout has its own set of pictures that must exist. In the first case open-text.svg is
// missing and layout 2 still does not refresh, whereas for layout 1 the same gap causes an update.
// Two missing pictures still cause a single update, and the native is called afterwards in every
// case.
TEST_F(SlideInsertionTest, AMissingPictureRefreshesTheCacheExactlyOnceBeforeTheCall) {
    recordingNatives().insertAnswer = ScriptedInsert{S_OK, "257"};
    // The native writes its name into the same list in which the fake cache notes its calls, so
    // one comparison covers both the number of refreshes and their place before the native call.
    recordingNatives().events = &cache->calls;
    const std::string v1 = "SidebarBridge_InsertPlaceholderSlideV1_Native";
    const std::string v2 = "SidebarBridge_InsertPlaceholderSlideV2_Native";
    const struct {
        int layout;
        std::vector<const char*> present;
        std::vector<std::string> calls;
    } cases[] = {
        {2, {"tavit-logo-white.svg", "info-white.svg"}, {"type OpenText", v2}},
        {2, {"tavit-logo-white.svg"}, {"type OpenText", "update", v2}},
        {2, {"info-white.svg"}, {"type OpenText", "update", v2}},
        {2, {}, {"type OpenText", "update", v2}},
        {1, {"open-text.svg", "tavit-logo.svg", "mibbo-laptop.svg"}, {"type OpenText", v1}},
        {1, {"tavit-logo.svg", "mibbo-laptop.svg"}, {"type OpenText", "update", v1}},
        {1, {"open-text.svg", "tavit-logo.svg"}, {"type OpenText", "update", v1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "layout " << c.layout << ", " << c.present.size() << " present");
        // The folder is rebuilt for each case, since a picture left from the case before would
        // hide a missing one.
        std::filesystem::remove_all(root);
        std::filesystem::create_directory(root);
        for (const char* name : c.present)
            writePictures({name});
        // The list is emptied in place and not replaced, because the recorder holds its address.
        cache->calls.clear();
        EXPECT_THAT(insert({insertion(c.layout)}), ElementsAre("257"));
        EXPECT_EQ(cache->calls, c.calls);
    }
}

// Covers two kinds of failure for each layout: a failing code from the real native, and a success
// code that comes without a slide id. Both give an empty result and one error record, but only the
// first has an HRESULT to report.
TEST_F(SlideInsertionTest, AFailedCallIsLoggedWithItsCodeAndAddsNoId) {
    writeAllPictures();
    for (int layout : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "layout " << layout);
        log_.clear();
        // A presentation that is not registered; no poll, so two blanks stand before HRESULT.
        EXPECT_THAT(insert({insertion(layout, std::nullopt)}, id + 1), IsEmpty());
        std::vector<Record> records = log_.records();
        // Exactly one record is expected, so a layer above that logged the same failure again
        // would break the test.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, Level::error);
        EXPECT_EQ(
            records[0].message,
            "Failed to insert placeholder slide for poll  HRESULT=E_PRESENTATION_NOT_FOUND (0x80040204)");
        EXPECT_EQ(records[0].metadata,
                  (platform::log::Metadata{{"HResult", "E_PRESENTATION_NOT_FOUND (0x80040204)"}}));
        EXPECT_EQ(records[0].function, layout == 1 ? kV1 : kV2);

        // Success without an id.
        log_.clear();
        // S_FALSE is a non-negative code and so counts as success; the missing id alone makes this
        // insertion fail. The message then names no code and the metadata stays empty.
        recordingNatives().insertAnswer = ScriptedInsert{S_FALSE, std::nullopt};
        EXPECT_THAT(insert({insertion(layout, std::nullopt)}), IsEmpty());
        records = log_.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, Level::error);
        EXPECT_EQ(records[0].message,
                  "Failed to insert placeholder slide for poll . The slideId value cannot be read.");
        EXPECT_THAT(records[0].metadata, IsEmpty());
        // The scripted answer must go before the next layout, whose first half needs the real
        // native to refuse the unregistered presentation.
        recordingNatives().insertAnswer.reset();
    }
    // Neither kind of failure may leave a slide behind, so the deck still has the three from
    // SetUp.
    EXPECT_EQ(deck->slides().items().size(), 3u);
}

// The title length counts characters as a reader sees them, neither bytes nor code points. "Café
// ☕" is 9 bytes but 6 characters; the letter with its combining accent is 2 code points and the
// flag is 2 as well, yet each counts as 1.
TEST_F(SlideInsertionTest, Layout1TextsTitleLengthInCharactersAndTheLoweredTypeName) {
    writeAllPictures();
    recordingNatives().insertAnswer = ScriptedInsert{S_OK, "257"};
    const struct {
        std::string title;
        std::int32_t length;
    } titles[] = {
        {"Caf\xC3\xA9 \xE2\x98\x95", 6},          // "Café ☕"
        {"e\xCC\x81", 1},                         // e + combining acute accent
        {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xAD", 1},  // a flag
        {"", 0},
    };
    for (const auto& t : titles) {
        recordingNatives().insertions.clear();
        SlideInsertion i = insertion(1);
        i.content.title = t.title;
        insert({i});
        ASSERT_EQ(recordingNatives().insertions.size(), 1u);
        EXPECT_EQ(recordingNatives().insertions[0].title, t.title);
        EXPECT_EQ(recordingNatives().insertions[0].titleLength, t.length) << t.title;
    }

    // The type name is lowered without a separator (MultipleChoice becomes "multiplechoice"),
    // while the picture's file name has a hyphen, so neither text can be derived from the other by
    // changing case.
    const struct {
        InteractionType type;
        const char* text;
        const char* picture;
    } types[] = {
        {InteractionType::OpenText, "opentext", "open-text.svg"},
        {InteractionType::MultipleChoice, "multiplechoice", "multiple-choice.svg"},
        {InteractionType::QA, "qa", "qa.svg"},
    };
    // writeAllPictures() writes open-text.svg but not the other two pictures, and their paths are
    // expected all the same.
    for (const auto& t : types) {
        recordingNatives().insertions.clear();
        SlideInsertion i = insertion(1);
        i.content.interactionType = t.type;
        i.content.interactionImageUrl =
            "https://assets.example/own.png";  // layout 1 shows the type's picture
        insert({i});
        ASSERT_EQ(recordingNatives().insertions.size(), 1u);
        EXPECT_EQ(recordingNatives().insertions[0].interactionType, t.text);
        EXPECT_EQ(recordingNatives().insertions[0].interactionImagePath, picture(t.picture));
    }

    // Footer and reminder: absent footer is the empty text; absent reminder the default one, an empty
    // reminder stays empty.
    recordingNatives().insertions.clear();
    // Both insertions go into one request, so the recorded calls must follow request order: index
    // 0 is the one without texts, index 1 the one with them.
    SlideInsertion plain = insertion(1);
    SlideInsertion withTexts = insertion(1);
    withTexts.content.footerInfoText = "Join at tavit.example";
    withTexts.content.reminderText = "";
    insert({plain, withTexts});
    const auto& calls = recordingNatives().insertions;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].footerText, "");
    EXPECT_EQ(calls[0].reminderText, "Please download and install the Tavit app on all computers you use");
    EXPECT_EQ(calls[0].logoImagePath, picture("tavit-logo.svg"));
    EXPECT_EQ(calls[0].mibboImagePath, picture("mibbo-laptop.svg"));
    EXPECT_EQ(calls[1].footerText, "Join at tavit.example");
    EXPECT_EQ(calls[1].reminderText, "");
}

// A bad insertion stands between two good ones, and the real natives run because no answer is
// scripted. Two ids must come back each time, which shows that the loop goes on after a failure
// and that the failed entry leaves no gap or empty text in the result.
TEST_F(SlideInsertionTest, EachInsertionFailsAloneAndOneCacheServesTheRequest) {
    writeAllPictures();
    SlideInsertion unencodable = insertion(2, "poll-2");
    // The byte 0xFF can never occur in UTF-8, so this timeline cannot be written as JSON. The
    // failure is reported with an ERROR text and no HRESULT.
    unencodable.timeline = std::vector<SlideTimelineItem>{{"\xFF", {}, {}, {}, {}}};
    SlideInsertion refused = insertion(2, "poll-2");
    // The broken JSON is refused with E_FAIL, so this case covers a failure that is reported
    // through a code.
    refused.contentJson = "{not json";
    const struct {
        SlideInsertion second;
        std::string message;
        platform::log::Metadata metadata;
    } cases[] = {
        {unencodable, "Failed to insert placeholder slide for poll poll-2. ERROR=", {}},
        {refused,
         "Failed to insert placeholder slide for poll poll-2 HRESULT=E_FAIL (0x80004005)",
         {{"HResult", "E_FAIL (0x80004005)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        log_.clear();
        cachesMade = 0;
        // The deck keeps the slides of the first case, so the second one starts with five. New
        // slides are found by comparing with this snapshot and not by fixed ids or a total count.
        const std::vector<std::int32_t> before = slideOrder();
        const std::vector<std::string> ids = insert({insertion(1), c.second, insertion(2)});
        ASSERT_EQ(ids.size(), 2u);
        // The factory runs once for the three insertions, although the one in the middle fails.
        EXPECT_EQ(cachesMade, 1);
        // Both slides stay, in the order of their ids; nothing of the failed one is left.
        std::vector<std::string> added;
        // Walking the deck in its own order and keeping the new ids gives a list that can equal
        // the result only if the slides stand in the order in which their ids were returned.
        for (std::int32_t slide : slideOrder())
            if (std::find(before.begin(), before.end(), slide) == before.end())
                added.push_back(std::to_string(slide));
        EXPECT_EQ(added, ids);
        const std::vector<Record> records = log_.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, Level::error);
        EXPECT_THAT(records[0].message, ::testing::StartsWith(c.message));
        // An empty metadata in the table means that the error text is not fixed: the key must be
        // there, but its value is left open.
        if (c.metadata.empty())
            EXPECT_EQ(records[0].metadata.count("Error"), 1u);
        else
            EXPECT_EQ(records[0].metadata, c.metadata);
    }
}

// An empty request makes no native call and logs nothing. In the mixed request the versions 0 and
// 3 each give one record and no native call, and the layout 2 insertion behind them still returns
// its id.
TEST_F(SlideInsertionTest, UnsupportedVersionsAreLoggedAndTheRestStillRuns) {
    writeAllPictures();
    recordingNatives().insertAnswer = ScriptedInsert{S_OK, "500"};
    EXPECT_THAT(insert({}), IsEmpty());
    EXPECT_THAT(log_.records(), IsEmpty());
    EXPECT_THAT(recordingNatives().insertions, IsEmpty());

    EXPECT_THAT(insert({insertion(0, std::nullopt), insertion(3, "poll-3"), insertion(2)}),
                ElementsAre("500"));
    // The first unsupported insertion has no poll, so a blank stands directly before the colon in
    // its message; the second one names its poll.
    const std::vector<Record> records = log_.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message,
              "Failed to insert placeholder slide for poll : Unsupported placeholder version 0.");
    EXPECT_EQ(records[1].message,
              "Failed to insert placeholder slide for poll poll-3: Unsupported placeholder version 3.");
    EXPECT_EQ(records[1].level, Level::error);
    EXPECT_EQ(recordingNatives().insertions.size(), 1u);
}

// Uses the real natives, as the position depends on what the deck does. If each slide were placed
// after the shown slide 256 instead of after the previous insertion, the three would end up in
// reverse order.
TEST_F(SlideInsertionTest, WithoutAPositionEachSlideGoesAfterThePreviousInsertion) {
    writeAllPictures();
    SlideInsertion first = insertion(1);
    first.timeline = std::vector<SlideTimelineItem>{};
    SlideInsertion second = insertion(2);
    second.keepPollActive = true;
    const std::vector<std::string> ids = insert({first, second, insertion(1)});
    ASSERT_EQ(ids.size(), 3u);
    // The view showed slide 256: the new slides follow it in request order, before 257 and 258.
    const std::vector<std::int32_t> order = slideOrder();
    // The size is asserted first, because the checks below index up to 5.
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order[0], 256);
    EXPECT_EQ(std::vector<std::string>(
                  {std::to_string(order[1]), std::to_string(order[2]), std::to_string(order[3])}),
              ids);
    EXPECT_EQ(order[4], 257);
    EXPECT_EQ(order[5], 258);

    // Every tag is written, empty where the insertion had no value.
    ppt::Tags& firstTags = deck->slides().items()[1]->tags();
    // Index 1 is the first inserted slide, directly behind 256. Its empty timeline is stored as
    // "W10=", the Base64 of "[]", while its unset keep-active value is stored as an empty text.
    EXPECT_EQ(firstTags.Get("TAVIT_TYPE"), "TavitPoll");
    EXPECT_EQ(firstTags.Get("TAVIT_POLL_UUID"), "poll-1");
    EXPECT_EQ(firstTags.Get("TAVIT_TIMELINE"), "W10=");
    EXPECT_EQ(firstTags.Get("TAVIT_KEEP_POLL_ACTIVE"), "");
    EXPECT_EQ(deck->slides().items()[2]->tags().Get("TAVIT_KEEP_POLL_ACTIVE"), "true");
    EXPECT_THAT(log_.records(), IsEmpty());
}

}  // namespace
}  // namespace tavit::addin::bridges::testing
