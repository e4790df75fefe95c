// Updates of existing placeholder slides: their tags and animation steps, the presentation's event, and
// their visible content in either layout.
#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SlideFixture.h"
#include "tavit/addin/bridges/NativeBridgeErrors.h"
#include "tavit/addin/models/PageListBounds.h"
#include "tavit/addin/models/SlideInsertion.h"
#include "tavit/base64/Base64.h"
#include "tavit/common/records/JSONWriter.h"

namespace tavit::addin::bridges::testing {
namespace {

using models::HostSlide;
using models::SlideContentField;
using models::SlideContentUpdate;
using models::SlideTimelineItem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The function names the log records carry for layouts 1 and 2.
constexpr const char* kUpdateV1 = "updateSlideContentV1(inPresentation:slideUpdate:cache:)";
constexpr const char* kUpdateV2 = "updateSlideContentV2(inPresentation:slideUpdate:cache:)";

HostSlide hostSlide(std::string slideId) {
    HostSlide slide;
    slide.id = std::move(slideId);
    return slide;
}

// Only layout 1 gets a title in its model, nine bytes of UTF-8 that make six characters, so a
// length counted in bytes would show. Layout 2 has its title in the JSON text instead.
SlideContentUpdate contentUpdate(int layout, std::string slideId, std::vector<SlideContentField> fields) {
    SlideContentUpdate update;
    update.id = std::move(slideId);
    update.updateFields = std::move(fields);
    update.expectedContent.placeholderVersion = layout;
    update.expectedContent.interactionType = models::InteractionType::OpenText;
    update.expectedContent.title = layout == 1 ? "Caf\xC3\xA9 \xE2\x98\x95" : "";
    // The uneven spacing and the extra member "x" are there on purpose: the layout 2 test expects
    // this exact text at the native, which a parse and re-encode could change.
    update.expectedContentJson =
        R"({"placeholderVersion":2,"interactionType":"OpenText","title":{"text":"New?"},"x":[ 1 ]})";
    return update;
}

// Drops the result of insertSlides to give a plain Task<void>. The arguments are taken by value so
// that they live in the coroutine's own frame while it is suspended.
platform::async::Task<void> insertEach(std::uint64_t presentation, std::vector<models::SlideInsertion> insertions,
                                      imagescache::ImagesCacheFactory makeCache) {
    (void)co_await NativeBridge::insertSlides(presentation, std::move(insertions), std::move(makeCache));
}

// Inserts a single poll slide with only its type, layout and interaction type set, which is enough
// to reach the picture lookup.
platform::async::Task<void> insertOnly(std::uint64_t presentation, int layout,
                                       imagescache::ImagesCacheFactory makeCache) {
    std::vector<models::SlideInsertion> insertions(1);
    insertions[0].type = models::SlideType::TavitPoll;
    insertions[0].content.placeholderVersion = layout;
    insertions[0].content.interactionType = models::InteractionType::OpenText;
    (void)co_await NativeBridge::insertSlides(presentation, std::move(insertions), std::move(makeCache));
}

class SlideUpdatesTest : public SlideRequestTest {
  protected:
    // The slide must be in the deck, since the lookup's result is dereferenced unchecked.
    ppt::Tags& tagsOf(std::int32_t slideId) { return deck->slides().FindBySlideId(slideId)->tags(); }

    // Runs one content request with all the given updates. Each call asks for its own cache, which
    // cachesMade counts.
    void updateContent(std::vector<SlideContentUpdate> updates) {
        run(NativeBridge::updateSlidesContent(id, std::move(updates), cacheFactory()));
    }
    // Texts of the records of every level, in the order they were logged.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const Record& record : log_.records())
            texts.push_back(record.message);
        return texts;
    }
};

// Type, title and poll ids do not make an update by themselves: without a timeline or a
// keepPollActive value the slide never reaches the native.
TEST_F(SlideUpdatesTest, SlidesWithoutTimelineOrKeepPollActiveAreSkipped) {
    HostSlide slide = hostSlide("257");
    slide.type = "TavitPoll";
    slide.title = "Title";
    slide.pollUuid = "p-1";
    slide.pollQuestionUuid = "q-1";
    runToEnd(NativeBridge::updateSlides(id, {slide}));
    EXPECT_THAT(recordingNatives().slideUpdates, IsEmpty());
    EXPECT_THAT(messages(), ElementsAre("Updating slide 257 with timeline steps count 0.",
                                        "Slide 257 has no metadata updates defined. Skipping the slide."));
    EXPECT_EQ(log_.records()[1].level, Level::debug);

    // Three such slides: one line with the count of the others.
    log_.clear();
    // The id "x" gives no conversion error here, because a slide with nothing to update is skipped
    // before its id is read. The three skips fold into one line placed at the first of them, so
    // the call logs four lines and not six.
    runToEnd(NativeBridge::updateSlides(id, {hostSlide("256"), slide, hostSlide("x")}));
    EXPECT_THAT(messages(),
                ElementsAre("Updating slide 256 with timeline steps count 0.",
                            "Slide 256 has no metadata updates defined. Skipping the slide. The same "
                            "for 2 more slides of the call.",
                            "Updating slide 257 with timeline steps count 0.",
                            "Updating slide x with timeline steps count 0."));

    log_.clear();
    runToEnd(NativeBridge::updateSlides(id, {}));
    EXPECT_THAT(log_.records(), IsEmpty());
}

TEST_F(SlideUpdatesTest, AbsentFieldsLeaveTheirTagsAndTheTimelineSetsFlagAndCount) {
    // Every tag starts with a value of its own, such as "old TAVIT_TYPE", so a tag left alone can
    // be told from one that was written or cleared.
    for (const char* name : {"TAVIT_TYPE", "TAVIT_POLL_UUID", "TAVIT_POLL_QUESTION_UUID", "TAVIT_TIMELINE"})
        tagsOf(257).Set(name, std::string("old ") + name);
    tagsOf(257).Set("TAVIT_KEEP_POLL_ACTIVE", "true");

    HostSlide keepOnly = hostSlide("257");
    // A false value still counts as present: it is written as the text "false". Only an empty
    // optional leaves the tag alone.
    keepOnly.keepPollActive = false;
    runToEnd(NativeBridge::updateSlides(id, {keepOnly}));
    ASSERT_EQ(recordingNatives().slideUpdates.size(), 1u);
    const RecordedSlideUpdate& call = recordingNatives().slideUpdates[0];
    EXPECT_EQ(call.slideId, 257);
    EXPECT_EQ(call.metadata.keepPollActive, "false");
    EXPECT_FALSE(call.metadata.type || call.metadata.pollUuid || call.metadata.pollQuestionUuid ||
                 call.metadata.timeline);
    EXPECT_EQ(call.timelineStepsCount, 0u);
    // Without a timeline in the update the steps are not rebuilt, even though the count passed is
    // 0. The flag is what tells this case from an empty timeline.
    EXPECT_FALSE(call.rebuildTimeline);
    EXPECT_EQ(tagsOf(257).Get("TAVIT_KEEP_POLL_ACTIVE"), "false");
    EXPECT_EQ(tagsOf(257).Get("TAVIT_TYPE"), "old TAVIT_TYPE");
    EXPECT_EQ(tagsOf(257).Get("TAVIT_TIMELINE"), "old TAVIT_TIMELINE");
    EXPECT_EQ(log_.records().back().message, "SidebarBridge_UpdatePlaceholderSlide_Native: S_OK");
    EXPECT_EQ(log_.records().back().level, Level::info);

    HostSlide empty = hostSlide("257@1700000000");
    // A timeline that is present but empty asks for a rebuild with no steps. Its JSON is "[]",
    // which in Base64 is the "W10=" expected below.
    empty.timeline = std::vector<SlideTimelineItem>{};
    empty.type = "TavitQA";
    HostSlide three = hostSlide("258");
    three.timeline = std::vector<SlideTimelineItem>(3);
    runToEnd(NativeBridge::updateSlides(id, {empty, three}));
    // The recorder was not cleared, so the first call's update is still entry 0 and the two new
    // ones are entries 1 and 2.
    ASSERT_EQ(recordingNatives().slideUpdates.size(), 3u);
    EXPECT_EQ(recordingNatives().slideUpdates[1].slideId, 257);
    EXPECT_TRUE(recordingNatives().slideUpdates[1].rebuildTimeline);
    EXPECT_EQ(recordingNatives().slideUpdates[1].timelineStepsCount, 0u);
    EXPECT_EQ(recordingNatives().slideUpdates[1].metadata.timeline, "W10=");
    // The second update leaves keepPollActive unset, so the native is given no value for it.
    EXPECT_EQ(recordingNatives().slideUpdates[1].metadata.keepPollActive, std::nullopt);
    EXPECT_EQ(tagsOf(257).Get("TAVIT_TYPE"), "TavitQA");
    EXPECT_EQ(tagsOf(257).Get("TAVIT_TIMELINE"), "W10=");
    EXPECT_TRUE(recordingNatives().slideUpdates[2].rebuildTimeline);
    EXPECT_EQ(recordingNatives().slideUpdates[2].timelineStepsCount, 3u);
}

TEST_F(SlideUpdatesTest, SlideIdTextsAreReadUpToTheAtSign) {
    // The scripted answer lets slide 12 succeed although the test never adds such a slide; only
    // the reading of the id is under test.
    recordingNatives().updateAnswer = S_OK;
    std::vector<HostSlide> slides;
    // Reading "12@1700000000" stops at the at sign and gives 12. The other three fail: "@5" has
    // nothing before the sign, "abc" is not a number, and 99999999999 is above 2147483647, the
    // largest 32-bit signed value.
    for (const char* text : {"12@1700000000", "@5", "abc", "99999999999"}) {
        slides.push_back(hostSlide(text));
        slides.back().keepPollActive = true;
    }
    runToEnd(NativeBridge::updateSlides(id, slides));
    ASSERT_EQ(recordingNatives().slideUpdates.size(), 1u);
    EXPECT_EQ(recordingNatives().slideUpdates[0].slideId, 12);
    std::vector<std::string> errors;
    for (const Record& record : log_.records())
        if (record.level == Level::error)
            errors.push_back(record.message);
    // One line for the three: the first's, with the count of the others.
    EXPECT_THAT(errors,
                ElementsAre("Failed to convert slide ID from '@5' to PowerPoint value. The same for 2 "
                            "more slides of the call."));
}

TEST_F(SlideUpdatesTest, AFailedSlideIsLoggedAndTheNextStillRuns) {
    // Slide 999 is not in the deck, so its failure comes back from the native as an HRESULT.
    HostSlide missing = hostSlide("999");
    missing.keepPollActive = true;
    HostSlide unencodable = hostSlide("258");
    // The byte FF cannot occur in UTF-8, so this timeline fails to encode as JSON and the error
    // arises before the native is called.
    unencodable.timeline = std::vector<SlideTimelineItem>{{"\xFF", {}, {}, {}, {}}};
    HostSlide present = hostSlide("257");
    present.keepPollActive = true;
    runToEnd(NativeBridge::updateSlides(id, {missing, unencodable, present}));

    std::vector<Record> errors;
    for (const Record& record : log_.records())
        if (record.level == Level::error)
            errors.push_back(record);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].message, "updateSlides: Failed to insert slide. HRESULT=E_ABORT (0x80004004)");
    EXPECT_EQ(errors[0].metadata, (platform::log::Metadata{{"HResult", "E_ABORT (0x80004004)"}}));
    EXPECT_EQ(errors[0].function, "updateSlides(inPresentation:updates:)");
    // Only the start is compared, as the rest is the encoder's own error text. A failure without
    // an HRESULT is logged under the key "Error" instead of "HResult".
    EXPECT_THAT(errors[1].message, ::testing::StartsWith("updateSlides: Failed to update slide 258. ERROR="));
    EXPECT_EQ(errors[1].metadata.count("Error"), 1u);
    EXPECT_EQ(recordingNatives().slideUpdates.size(), 2u);  // the unencodable slide never reached it
    EXPECT_EQ(tagsOf(257).Get("TAVIT_KEEP_POLL_ACTIVE"), "true");
}

// Every text a slide's tags take is bounded at every depth of the page's record, the texts of each timeline
// step included, and the timeline as a whole: a slide past a bound is refused whole with one line before any
// native call for it, and the call's other slides are written. The same for an update and an insertion.
TEST_F(SlideUpdatesTest, EveryTextOfASlidesTagsIsBoundedAtEveryDepthBeforeAnyOfItIsWritten) {
    writeAllPictures();
    // The limit on one text, counted in bytes. The cases are built from the constant, so they
    // follow it if it changes.
    const std::size_t bound = NativeBridge::kMaximumSlideTextBytes;
    // Gives every step the same screen text, and only the last one the question id. The count must
    // be at least 1, because back() on an empty vector is undefined.
    const auto steps = [](std::size_t count, const std::string& screen, const std::string& question) {
        std::vector<SlideTimelineItem> timeline(count);
        for (SlideTimelineItem& step : timeline)
            step.screen = screen;
        timeline.back().pollQuestionUuid = question;
        return timeline;
    };
    // Ends in a space because the rest of the sentence differs: an update speaks of a tag's value,
    // an insertion of what a slide may take.
    const std::string past = " bytes is more than the " + std::to_string(bound) + " ";
    // Bytes count, not characters: bound - 2 letters and a two-byte character make exactly the
    // bound and are written, while bound - 1 letters and the same character make bound + 1 and are
    // refused, though that is only bound characters. In the last case each text is within its own
    // limit but the sum is not: 1,000 steps of 7 * 1024 bytes and the one-byte "q" make 7,168,001
    // bytes.
    const struct {
        const char* name;
        std::vector<SlideTimelineItem> timeline;
        // Where the refusal names the text past its bound, and its bytes and holder; none: written.
        std::optional<std::string> refused;
    } cases[] = {
        {"a step's screen at the bound", steps(2, std::string(bound, 's'), "q"), std::nullopt},
        {"a step's question id one past", steps(2, "results", std::string(bound + 1, 'q')),
         "timeline[1].pollQuestionUuid of " + std::to_string(bound + 1) + past},
        {"a step's screen at the bound with a character of two bytes", steps(1, std::string(bound - 2, 's') + "\xC3\xA9", "q"),
         std::nullopt},
        {"a character of two bytes across the bound", steps(1, std::string(bound - 1, 's') + "\xC3\xA9", "q"),
         "timeline[0].screen of " + std::to_string(bound + 1) + past},
        {"1,000 steps of 7 KiB", steps(models::kMaximumTimelineSteps, std::string(7 * 1024, 's'), "q"),
         "timeline's texts of " + std::to_string(models::kMaximumTimelineSteps * 7 * 1024 + 1) +
             " bytes is more than the " + std::to_string(NativeBridge::kMaximumTimelineJsonBytes) +
             " a slide's timeline may hold."},
    };
    // Both the update's and the insertion's refusal contain the word "Refused", so one filter
    // serves both halves.
    const auto refusals = [this] {
        std::vector<std::string> lines;
        for (const Record& record : log_.records())
            if (record.message.find("Refused") != std::string::npos)
                lines.push_back(record.message);
        return lines;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An update: the slide past a bound (256) is refused, the next (257) written.
        recordingNatives().reset();
        // Cleared for each half of each case, so the refusals counted belong to that half alone.
        log_.clear();
        HostSlide bounded = hostSlide("256");
        bounded.timeline = c.timeline;
        HostSlide next = hostSlide("257");
        // A slide well within the limits follows the bounded one, to show that a refusal does not
        // stop the rest of the call.
        next.timeline = steps(1, "question", "q");
        runToEnd(NativeBridge::updateSlides(id, {bounded, next}));
        std::vector<std::int32_t> written;
        for (const RecordedSlideUpdate& update : recordingNatives().slideUpdates)
            written.push_back(update.slideId);
        if (c.refused) {
            EXPECT_THAT(written, ElementsAre(257));
            // The whole-timeline text already ends its sentence with "hold."; the text for a
            // single value stops at the space and needs the tail added.
            EXPECT_THAT(refusals(), ElementsAre("updateSlides: Refused slide 256: its " + *c.refused +
                                                (c.refused->ends_with("hold.") ? "" : "a tag's value may hold.")));
        } else {
            EXPECT_THAT(written, ElementsAre(256, 257));
            EXPECT_THAT(refusals(), IsEmpty());
            // The expected tag is built from the case's own timeline, as the Base64 of its JSON,
            // so a text at the bound has to arrive uncut.
            const std::string json = common::JSONWriter{}.encode(c.timeline);
            EXPECT_EQ(tagsOf(256).Get("TAVIT_TIMELINE"),
                      platform::base64::encode(std::vector<std::uint8_t>(json.begin(), json.end())));
        }

        // An insertion: the same slide refused before its pictures are looked up, the next inserted.
        recordingNatives().reset();
        log_.clear();
        // Without this the lookup count below would include those of earlier cases.
        cache->calls.clear();
        std::vector<models::SlideInsertion> insertions(2);
        for (std::size_t i = 0; i < insertions.size(); ++i) {
            insertions[i].type = models::SlideType::TavitPoll;
            // The poll ids p1 and p2 tell the two insertions apart, both in the recorded metadata
            // and in the refusal line.
            insertions[i].pollUuid = "p" + std::to_string(i + 1);
            insertions[i].content.placeholderVersion = 2;
            insertions[i].content.interactionType = models::InteractionType::OpenText;
            insertions[i].contentJson = R"({"placeholderVersion":2,"interactionType":"OpenText"})";
        }
        insertions[0].timeline = c.timeline;
        insertions[1].timeline = steps(1, "question", "q");
        run(insertEach(id, std::move(insertions), cacheFactory()));
        std::vector<std::string> inserted;
        for (const RecordedInsertion& insertion : recordingNatives().insertions)
            inserted.push_back(insertion.metadata.pollUuid.value_or(""));
        if (c.refused) {
            EXPECT_THAT(inserted, ElementsAre("p2"));
            EXPECT_THAT(refusals(), ElementsAre("Refused the slide for poll p1: its " + *c.refused +
                                                (c.refused->ends_with("hold.") ? "" : "a slide may take.")));
            EXPECT_EQ(cache->calls.size(), 1u) << "the refused slide's picture is not looked up";
        } else {
            EXPECT_THAT(inserted, ElementsAre("p1", "p2"));
            EXPECT_THAT(refusals(), IsEmpty());
        }
    }
}

TEST_F(SlideUpdatesTest, UpdatePresentationWritesTheEventAndThrowsOnFailure) {
    NativeBridge::updatePresentation(id, {"event-1", ""});
    ASSERT_EQ(recordingNatives().presentationUpdates.size(), 1u);
    EXPECT_EQ(recordingNatives().presentationUpdates[0].eventSectionUuid, "");  // empty, not null
    EXPECT_EQ(deck->tags().Get("TAVIT_EVENT_UUID"), "event-1");
    // The id's value is not predicted. It only has to exist after the first update and, as checked
    // below, stay the same after the second.
    const std::optional<std::string> presentationTag = deck->tags().Get("TAVIT_PRESENTATION_ID");
    ASSERT_TRUE(presentationTag.has_value());
    NativeBridge::updatePresentation(id, {"event-2", "section-2"});
    EXPECT_EQ(deck->tags().Get("TAVIT_EVENT_UUID"), "event-2");
    EXPECT_EQ(deck->tags().Get("TAVIT_EVENT_SECTION_UUID"), "section-2");
    EXPECT_EQ(deck->tags().Get("TAVIT_PRESENTATION_ID"), presentationTag);
    EXPECT_THAT(log_.records(), IsEmpty());

    // The first row has no scripted answer, so the error comes from looking up an id that no open
    // presentation has. The second scripts a code that turns into readOnlyFile instead of the
    // generic error, while the log still shows the raw code.
    const struct {
        std::uint64_t presentation;
        std::optional<HRESULT> answer;
        NativeBridgeErrors error;
        const char* code;
    } cases[] = {
        {id + 1, std::nullopt, NativeBridgeErrors::genericError(MakeHResult(0x80040204)),
         "E_PRESENTATION_NOT_FOUND (0x80040204)"},
        {id, MakeHResult(0x80048240), NativeBridgeErrors::readOnlyFile(), "HR_UNKNOWN (0x80048240)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        log_.clear();
        // Assigned in every round: an empty value leaves the native to answer for itself.
        recordingNatives().updateAnswer = c.answer;
        try {
            NativeBridge::updatePresentation(c.presentation, {"event-3", "section-3"});
            // Reached only when the call returns normally, which would otherwise pass unnoticed.
            // Each failure has to be both thrown and logged once.
            ADD_FAILURE() << "nothing was thrown";
        } catch (const NativeBridgeErrors& error) {
            EXPECT_EQ(error, c.error);
        }
        const std::vector<Record> records = log_.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, Level::error);
        EXPECT_EQ(records[0].message,
                  std::string("updatePresentation: Failed to update presentation. HRESULT=") + c.code);
        EXPECT_EQ(records[0].metadata, (platform::log::Metadata{{"HResult", c.code}}));
    }
}

TEST_F(SlideUpdatesTest, Layout2FlagsFollowTheUpdatedFields) {
    writeAllPictures();
    recordingNatives().updateAnswer = S_OK;
    using F = SlideContentField;
    // How fields map to flags: footer, corner and background color ask for a full update, and a
    // full update leaves the title flag off even when the title is named. The picture flag is
    // independent, so background color with interactionType sets both. Speaker notes set no flag,
    // and a field named twice counts once.
    const struct {
        std::vector<F> fields;
        bool all, title, image;
    } cases[] = {
        {{F::footer, F::title}, true, false, false},
        {{F::corner}, true, false, false},
        {{F::slideBackgroundColor, F::interactionType}, true, false, true},
        {{F::title, F::title}, false, true, false},
        {{F::interactionImageUrl}, false, false, true},
        {{F::speakerNotes}, false, false, false},
        {{}, false, false, false},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that index 0 is this case's call.
        recordingNatives().contentUpdates.clear();
        log_.clear();
        updateContent({contentUpdate(2, "257@1700000000", c.fields)});
        ASSERT_EQ(recordingNatives().contentUpdates.size(), 1u) << "the call is made whatever the fields";
        const RecordedContentUpdate& call = recordingNatives().contentUpdates[0];
        EXPECT_EQ(call.layout, 2);
        EXPECT_EQ(call.slideId, 257);
        EXPECT_EQ(call.updateAll, c.all);
        EXPECT_EQ(call.updateTitle, c.title);
        EXPECT_EQ(call.updateInteractionImage, c.image);
        // The picture's path is passed even when its flag is false; the flag alone says whether to
        // update it.
        EXPECT_EQ(call.interactionImagePath, picture("open-text.svg"));
        EXPECT_EQ(call.contentJson, contentUpdate(2, "", {}).expectedContentJson);
        EXPECT_THAT(messages(), ElementsAre("Updating slide 257@1700000000 content.",
                                            "Slide content was updated successfully."));
    }
    // One cache for each request, summed over the cases.
    EXPECT_EQ(cachesMade, static_cast<int>(std::size(cases)));
    EXPECT_THAT(cache->calls, ::testing::Not(::testing::Contains("update")));  // layout 2 never refreshes
}

TEST_F(SlideUpdatesTest, Layout1SendsWhatTheFieldsNameAndRefreshesAMissingPicture) {
    recordingNatives().updateAnswer = S_OK;
    // The natives log into the same list as the cache, so one comparison shows the order of
    // lookups, refreshes and native calls.
    recordingNatives().events = &cache->calls;
    const std::string native = "SidebarBridge_UpdatePlaceholderSlideContentV1_Native";
    updateContent({contentUpdate(1, "257", {SlideContentField::title})});
    // The first request ran without this file and had to refresh; the lookups from here on find
    // it.
    writePictures({"open-text.svg"});
    updateContent(
        {contentUpdate(1, "257", {SlideContentField::interactionType}),
         contentUpdate(1, "258", {SlideContentField::interactionImageUrl, SlideContentField::eventCode})});
    // The picture is looked up whatever the fields; only the first update found it missing.
    EXPECT_THAT(cache->calls, ElementsAre("type OpenText", "update", native, "type OpenText", native,
                                          "type OpenText", native));
    const auto& calls = recordingNatives().contentUpdates;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].title, "Caf\xC3\xA9 \xE2\x98\x95");
    // Six characters, where the UTF-8 text takes nine bytes.
    EXPECT_EQ(calls[0].titleLength, 6);
    EXPECT_FALSE(calls[0].interactionType || calls[0].interactionImagePath);
    // A title that is not among the fields is sent as absent with length 0, not as an empty text
    // that would blank the slide's title.
    EXPECT_FALSE(calls[1].title);
    EXPECT_EQ(calls[1].titleLength, 0);
    // The native gets the type in lower case, while the cache was asked for "OpenText".
    EXPECT_EQ(calls[1].interactionType, "opentext");
    EXPECT_EQ(calls[1].interactionImagePath, picture("open-text.svg"));
    // In layout 1 the picture travels with interactionType only. Naming interactionImageUrl sends
    // nothing, unlike in layout 2, where it sets the picture flag.
    EXPECT_FALSE(calls[2].title || calls[2].interactionType || calls[2].interactionImagePath);
}

TEST_F(SlideUpdatesTest, ASlideGoneWhileThePictureIsFetchedGivesTheNativesError) {
    writeAllPictures();
    for (int layout : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "layout " << layout);
        log_.clear();
        // Looked up anew in each round, because the round before removed its slide from the deck.
        const std::int32_t slideId = deck->slides().items().at(1)->slideId();
        // Runs in the middle of the request, after the id was accepted and before the native is
        // called, so the native is the one to find the slide gone.
        cache->onLookup = [this, slideId] { deck->slides().Remove(deck->slides().FindBySlideId(slideId)); };
        updateContent({contentUpdate(layout, std::to_string(slideId) + "@17", {SlideContentField::title})});
        // Left in place, the hook would try to remove the same slide again at the next lookup.
        cache->onLookup = nullptr;
        const std::vector<Record> records = log_.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].level, Level::error);
        // The failure names the slide by its number, without the "@17" that the request carried.
        EXPECT_EQ(records[1].message, "Failed to update slide " + std::to_string(slideId) +
                                          " content. HRESULT=E_SLIDE_NOT_FOUND (0x80040203)");
        EXPECT_EQ(records[1].metadata,
                  (platform::log::Metadata{{"HResult", "E_SLIDE_NOT_FOUND (0x80040203)"}}));
        EXPECT_EQ(records[1].function, layout == 1 ? kUpdateV1 : kUpdateV2);
    }
}

TEST_F(SlideUpdatesTest, UnconvertibleIdsAndUnsupportedVersionsAreLoggedAndSkipped) {
    writeAllPictures();
    recordingNatives().updateAnswer = S_OK;
    // A request without updates still makes its cache, but logs nothing.
    updateContent({});
    EXPECT_EQ(cachesMade, 1);
    EXPECT_THAT(log_.records(), IsEmpty());

    // Three of the four fail, each for its own reason, and the last must still be written.
    // Versions 0 and 3 lie on either side of the supported 1 and 2.
    updateContent({contentUpdate(0, "256", {}), contentUpdate(1, "abc", {SlideContentField::title}),
                   contentUpdate(3, "257", {}), contentUpdate(2, "258", {SlideContentField::title})});
    std::vector<std::string> errors;
    for (const Record& record : log_.records())
        if (record.level == Level::error)
            errors.push_back(record.message);
    // Each failure has its own line here; they are not folded into a count as updateSlides does
    // with its unreadable ids.
    EXPECT_THAT(
        errors,
        ElementsAre("Failed to update placeholder slide with ID 256: Unsupported placeholder version 0.",
                    "Failed to convert slide ID from 'abc' to PowerPoint value.",
                    "Failed to update placeholder slide with ID 257: Unsupported placeholder version 3."));
    ASSERT_EQ(recordingNatives().contentUpdates.size(), 1u);
    EXPECT_EQ(recordingNatives().contentUpdates[0].slideId, 258);
    // One lookup in all, so the unsupported versions are turned down before any picture is looked
    // up as well.
    EXPECT_THAT(cache->calls, ElementsAre("type OpenText"));  // none for the unconvertible id
}

// A request stopped while a picture is looked up (its page went meanwhile) ends there, before the native that
// would write its slide.
TEST_F(SlideUpdatesTest, AStopWhileAPictureIsLookedUpEndsTheRequestBeforeItsNative) {
    writeAllPictures();
    recordingNatives().updateAnswer = S_OK;
    // Both natives are scripted to succeed, so a request that ran on past the stop would leave a
    // recorded call and fail the checks below.
    recordingNatives().insertAnswer = ScriptedInsert{S_OK, "259"};
    recordingNatives().events = &cache->calls;
    const struct {
        const char* name;
        // A function and not a ready task, so that each request is created in its own round.
        std::function<platform::async::Task<void>()> request;
    } cases[] = {
        {"content update, layout 1",
         [this] {
             return NativeBridge::updateSlidesContent(
                 id, {contentUpdate(1, "257", {SlideContentField::title})}, cacheFactory());
         }},
        {"content update, layout 2",
         [this] {
             return NativeBridge::updateSlidesContent(
                 id, {contentUpdate(2, "257", {SlideContentField::title})}, cacheFactory());
         }},
        {"insertion, layout 1", [this] { return insertOnly(id, 1, cacheFactory()); }},
        {"insertion, layout 2", [this] { return insertOnly(id, 2, cacheFactory()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cache->calls.clear();
        platform::async::AsyncScope scope("test");
        platform::async::ManualMainLoop loop;
        platform::async::TaskHandle<void> request = scope.spawn(loop, c.request());
        // Set before the loop runs, so the cancel arrives while the request is inside its picture
        // lookup.
        cache->onLookup = [&request] { request.cancel(); };
        loop.run_until_idle();
        // The hook refers to this round's request, which goes out of scope at the end of the
        // round.
        cache->onLookup = nullptr;
        // The stopped request has to finish, not stay suspended. Since natives write to the same
        // list, the single lookup entry below also shows that none was called.
        EXPECT_TRUE(request.done());
        EXPECT_THAT(cache->calls, ElementsAre("type OpenText"));
    }
    // Checked once for all four cases, as neither list is cleared between rounds.
    EXPECT_THAT(recordingNatives().contentUpdates, IsEmpty());
    EXPECT_THAT(recordingNatives().insertions, IsEmpty());
}

}  // namespace
}  // namespace tavit::addin::bridges::testing
