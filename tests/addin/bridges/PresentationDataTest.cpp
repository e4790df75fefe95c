/*
 * Checks how a tagged deck turns into the typed presentation that
 * NativeBridge::getPresentationData returns, and which log records the call leaves. Deck,
 * registered id and log_ come from the fixture, and tags must be on the deck and its slides before
 * the call, since the result is compared as it stood then. A lookup by id and one by slide-show
 * window lead to the same kind of result, while the last test hands a hand-filled record straight
 * to the unwrapping step. Where log records are compared, count and order matter as well as text,
 * so an extra record fails the test.
 */
#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "BridgeFixture.h"
#include "tavit/base64/Base64.h"

namespace tavit::addin::bridges::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A slide carrying this metadata is expected to show the timestamp behind its id: slide 256
// becomes "256@17".
constexpr const char* kTimestamp17 = "eyJUaW1lc3RhbXAiOjE3fQ==";  // {"Timestamp":17}

std::string base64(std::string_view json) {
    return platform::base64::encode(std::vector<std::uint8_t>(json.begin(), json.end()));
}

// Sets TZ for one test and puts the earlier value back.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        // The earlier value is copied into a string before setenv runs, because setenv may
        // overwrite or free the storage getenv points to.
        if (const char* earlier = std::getenv("TZ"))
            earlier_ = earlier;
        ::setenv("TZ", zone, 1);
    }
    // Runs also when an ASSERT leaves the test early, so the zone does not leak into later tests
    // of the process.
    ~ScopedTimeZone() {
        if (earlier_)
            ::setenv("TZ", earlier_->c_str(), 1);
        else
            ::unsetenv("TZ");
    }

  private:
    // Empty when TZ was not set at all, which the destructor must tell apart from a set value to
    // choose between unsetenv and setenv.
    std::optional<std::string> earlier_;
};

// Keeps the order of the records, so ElementsAre on the result checks sequence and count together.
std::vector<std::string> messages(const std::vector<Record>& records) {
    std::vector<std::string> texts;
    for (const auto& record : records)
        texts.push_back(record.message);
    return texts;
}

class PresentationDataTest : public BridgeDeckTest {
  protected:
    // The local handle ends with the call, so the returned reference relies on the deck's
    // collection keeping the slide. Slides get their ids in the order they are appended, starting
    // at 256.
    ppt::Slide& addSlide(std::initializer_list<std::pair<const char*, std::string>> tags = {}) {
        auto slide = deck->slides().Append();
        for (const auto& [name, value] : tags)
            slide->tags().Set(name, value);
        return *slide;
    }

    // Makes the Slides collection hand out no slide at one position.
    void refuseSlideAt(std::int32_t refused) {
        // The method captures this pointer and not a handle, so Item must not be called once the
        // deck is gone.
        ppt::Slides* slides = &deck->slides();
        slides->AddMethod("Item", [slides, refused](const ppt::Invocation& c) -> HRESULT {
            const VARIANT* index = c.Param(0);
            // lVal is one member of a union and holds the position only for VT_I4; another type is
            // turned away before it is read.
            if (!index || index->vt != VT_I4)
                return DISP_E_TYPEMISMATCH;
            if (index->lVal == refused)
                return E_FAIL;
            return c.ReturnDispatch(slides->At(index->lVal));
        });
    }
};

TEST_F(PresentationDataTest, ThePresentationAndItsSlidesAsThePagesSeeThem) {
    // Fixes the zone, so the expected timezone text does not depend on the machine.
    const ScopedTimeZone zone("Pacific/Auckland");
    deck->tags().Set("TAVIT_PRESENTATION_ID", "00000000-0000-0000-0000-000000000000");
    deck->tags().Set("TAVIT_EVENT_UUID", "event");
    ppt::Slide& poll =
        addSlide({{"TAVIT_TYPE", "TavitPoll"},
                  {"TAVIT_METADATA", kTimestamp17},
                  {"TAVIT_POLL_UUID", "poll"},
                  {"TAVIT_POLL_QUESTION_UUID", "question"},
                  {"TAVIT_KEEP_POLL_ACTIVE", "true"},
                  {"TAVIT_TIMELINE", base64(R"([{"screen":"results","showResults":true},{}])")}});
    // The title comes from the text of the shape tagged "title", not from a tag on the slide
    // itself.
    poll.shapes().AddTextbox(ppt::Bounds{0, 0, 100, 20}, "Question?")->tags().Set("TAVIT_ELEMENT", "title");
    // An empty array is a valid timeline: the slide must report a timeline with no steps, not a
    // missing one.
    addSlide({{"TAVIT_TIMELINE", base64("[]")}});
    // Decodes from Base64 and parses as JSON, but is an object where an array is needed. That is
    // the one slide here that costs an error record.
    addSlide({{"TAVIT_METADATA", kTimestamp17}, {"TAVIT_TIMELINE", base64(R"({"screen":"x"})")}});
    // Neither text can be decoded, so the id stays a bare 259 and the timeline is absent.
    addSlide({{"TAVIT_METADATA", "not base64"}, {"TAVIT_TIMELINE", "not base64"}});

    const auto presentation = NativeBridge::getPresentationData(id, true);
    ASSERT_TRUE(presentation.has_value());
    EXPECT_EQ(presentation->id, std::nullopt);
    EXPECT_EQ(presentation->eventUuid, "event");
    EXPECT_EQ(presentation->eventSectionUuid, std::nullopt);
    EXPECT_EQ(presentation->name, "Deck.pptx");
    EXPECT_EQ(presentation->timezone, "Pacific/Auckland");
    EXPECT_TRUE(presentation->supportedFileFormat);

    ASSERT_EQ(presentation->slides.size(), 4u);
    const models::HostSlide& first = presentation->slides[0];
    EXPECT_EQ(first.id, "256@17");
    EXPECT_EQ(first.type, "TavitPoll");
    EXPECT_EQ(first.title, "Question?");
    EXPECT_EQ(first.pollUuid, "poll");
    EXPECT_EQ(first.pollQuestionUuid, "question");
    EXPECT_EQ(first.keepPollActive, true);
    ASSERT_TRUE(first.timeline.has_value());
    ASSERT_EQ(first.timeline->size(), 2u);
    EXPECT_EQ((*first.timeline)[0].screen, "results");
    EXPECT_EQ((*first.timeline)[0].showResults, true);
    // An empty object still counts as a step; its fields are just unset.
    EXPECT_EQ((*first.timeline)[1].screen, std::nullopt);

    EXPECT_EQ(presentation->slides[1].id, "257");
    // A slide without a TAVIT_TYPE tag reads as "Standard".
    EXPECT_EQ(presentation->slides[1].type, "Standard");
    ASSERT_TRUE(presentation->slides[1].timeline.has_value());
    EXPECT_THAT(*presentation->slides[1].timeline, IsEmpty());
    EXPECT_EQ(presentation->slides[2].id, "258@17");
    EXPECT_FALSE(presentation->slides[2].timeline.has_value());
    EXPECT_EQ(presentation->slides[3].id, "259");
    EXPECT_FALSE(presentation->slides[3].timeline.has_value());

    // One record for the undecodable timeline, which names the slide by its full id text; none for the
    // texts that are not Base64.
    const std::vector<Record> records = log_.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, Level::debug);
    EXPECT_EQ(records[0].message, "Slides count is 4");
    EXPECT_EQ(records[1].level, Level::error);
    EXPECT_THAT(records[1].message, StartsWith("Unable to parse timeline value for slide 258@17. ERROR="));
    EXPECT_EQ(records[1].metadata.count("Error"), 1u);
    EXPECT_EQ(records[1].function, "unwrapHostPresentationData(_:)");
}

// The tag must match a whole word, ignoring case: surrounding blanks are not trimmed, and other
// ways of saying yes, such as "1", give no value instead of false.
TEST_F(PresentationDataTest, KeepPollActiveIsTrueOrFalseInAnyCaseAndNothingElse) {
    const struct {
        std::optional<std::string> tag;
        std::optional<bool> value;
    } cases[] = {
        {"TRUE", true},
        {"True", true},
        {"true", true},
        {"FALSE", false},
        {"fAlSe", false},
        {"yes", std::nullopt},
        {"1", std::nullopt},
        {" true", std::nullopt},
        {"true ", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // One slide per case in a single deck, appended in table order, so slides[i] answers cases[i]
    // after one call.
    for (const auto& c : cases) {
        ppt::Slide& slide = addSlide();
        if (c.tag)
            slide.tags().Set("TAVIT_KEEP_POLL_ACTIVE", *c.tag);
    }
    const auto presentation = NativeBridge::getPresentationData(id, true);
    ASSERT_TRUE(presentation.has_value());
    // Guards the loop below, which indexes the slides by the size of the table.
    ASSERT_EQ(presentation->slides.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(presentation->slides[i].keepPollActive, cases[i].value) << cases[i].tag.value_or("(none)");
}

TEST_F(PresentationDataTest, ASlideWithoutIdEndsTheSlidesAndEverythingIsFreedOnce) {
    for (int i = 0; i < 5; ++i)
        addSlide({{"TAVIT_TYPE", "TavitPoll"}, {"TAVIT_POLL_UUID", "poll " + std::to_string(i)}});
    // Item counts from 1, so this refuses the slide tagged "poll 2". The log names the same slide
    // by its zero-based position, 2.
    refuseSlideAt(3);

    const auto presentation = NativeBridge::getPresentationData(id, true);
    ASSERT_TRUE(presentation.has_value());
    // Reading stops at the gap instead of skipping it: "poll 3" and "poll 4" could be fetched but
    // are left out, although the count logged first is still 5.
    ASSERT_EQ(presentation->slides.size(), 2u);
    EXPECT_EQ(presentation->slides[0].pollUuid, "poll 0");
    EXPECT_EQ(presentation->slides[1].pollUuid, "poll 1");

    const std::vector<Record> records = log_.records();
    EXPECT_THAT(messages(records),
                ElementsAre("Slides count is 5", "Slide at position 2 is missing id value."));
    EXPECT_EQ(records[1].level, Level::error);
    EXPECT_THAT(records[1].metadata, IsEmpty());
    // The texts of the records after the missing one were freed unread: a leak fails the sanitizer build,
    // a second free aborts it; the stand-in's own leak check runs at the end of the test.
}

// The deck does hold a slide, so the logged 0 shows that leaving slides out also leaves them out
// of the count.
TEST_F(PresentationDataTest, WithoutSlidesTheSlideListIsEmpty) {
    addSlide();
    const auto presentation = NativeBridge::getPresentationData(id, false);
    ASSERT_TRUE(presentation.has_value());
    EXPECT_THAT(presentation->slides, IsEmpty());
    EXPECT_THAT(messages(log_.records()), ElementsAre("Slides count is 0"));
}

TEST_F(PresentationDataTest, FailedCallsGiveNoDataAndOneRecord) {
    // Offset from the registered id to get one that no presentation has.
    const std::uint64_t unregistered = id + 8;
    EXPECT_EQ(NativeBridge::getPresentationData(unregistered, true), std::nullopt);
    // From here the id is found but its tags are not, which must be a warning about a passing
    // state and not the error of the first call.
    deck->InjectFault("Tags", ppt::Fault::ReturnNullDispatch());
    EXPECT_EQ(NativeBridge::getPresentationData(id, true), std::nullopt);

    const std::vector<Record> records = log_.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, Level::error);
    EXPECT_EQ(records[0].message, "Failed to get presentation data for presentation " +
                                      models::PresentationId{unregistered}.description() +
                                      ". HRESULT=E_NOT_FOUND (0x80040200)");
    EXPECT_EQ(records[0].metadata, (platform::log::Metadata{{"HResult", "E_NOT_FOUND (0x80040200)"}}));
    EXPECT_EQ(records[0].function, "getPresentationData(fromPresentation:includeSlides:)");
    EXPECT_EQ(records[1].level, Level::warning);
    EXPECT_EQ(records[1].message, "Presentation tags are temporarily unavailable for presentation " +
                                      models::PresentationId{id}.description() +
                                      ". HRESULT=E_PRESENTATION_TAGS_NOT_FOUND (0x8004020C)");
}

TEST_F(PresentationDataTest, FromASlideShowWindow) {
    ppt::Slide& slide = addSlide({{"TAVIT_METADATA", kTimestamp17}});
    deck->tags().Set("TAVIT_EVENT_UUID", "event");
    auto window = app->StartSlideShow(*deck, slide);

    const auto presentation = NativeBridge::getPresentationData(window->unknown(), true);
    ASSERT_TRUE(presentation.has_value());
    EXPECT_EQ(presentation->eventUuid, "event");
    ASSERT_EQ(presentation->slides.size(), 1u);
    EXPECT_EQ(presentation->slides[0].id, "256@17");

    // Drops the records of the successful call, so the one expected below belongs to the failing
    // call.
    log_.clear();
    window->InjectFault("Presentation", ppt::Fault::ReturnNullDispatch());
    EXPECT_EQ(NativeBridge::getPresentationData(window->unknown(), true), std::nullopt);
    // Room for "0x", 16 hex digits and the terminator, 19 characters in all.
    char address[24];
    std::snprintf(address, sizeof address, "0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window->unknown())));
    const std::vector<Record> records = log_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, std::string("Failed to get presentation data for presentation ") + address +
                                      ". HRESULT=E_PRESENTATION_NOT_FOUND (0x80040204)");
    EXPECT_EQ(records[0].function, "getPresentationData(fromSlideShow:includeSlides:)");
    window->ClearFaults();
    app->EndSlideShow(window.get());
}

// A record as a native fills it, built by hand for the values the stand-in never produces.
TEST_F(PresentationDataTest, UnwrappingTakesOverEveryText) {
    // Zeroed first, so the section text and the slide pointer are null unless set below.
    HostPresentationResult result{};
    // Texts are heap copies because the call takes them over and releases them; a literal could
    // not be released.
    result.presentationId = strdup("00000000-0000-0000-0000-000000000001");
    result.name = nullptr;
    result.backgroundColor = strdup("#4472C4");
    // C3 opens a two-byte UTF-8 sequence, but 28 cannot continue one. The C3 alone becomes U+FFFD
    // (EF BF BD) and the 28 survives as "(".
    result.eventUuid = strdup("bad \xC3\x28 text");
    // A negative count must give an empty list and not be used as a size.
    result.slidesCount = -1;
    result.supportedFileFormat = false;

    const models::HostPresentation presentation = NativeBridge::unwrapHostPresentationData(result);
    EXPECT_EQ(presentation.id, "00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(presentation.name, "(missing file name)");
    EXPECT_EQ(presentation.backgroundColor, "#4472C4");
    EXPECT_EQ(presentation.eventUuid, "bad \xEF\xBF\xBD( text");
    EXPECT_FALSE(presentation.supportedFileFormat);
    EXPECT_THAT(presentation.slides, IsEmpty());
    // The record's pointers are cleared once taken, so a later release of the same record finds
    // nothing to free twice.
    for (const char* text : {result.presentationId, result.eventUuid, result.eventSectionUuid, result.name,
                             result.backgroundColor})
        EXPECT_EQ(text, nullptr);
    EXPECT_THAT(messages(log_.records()), ElementsAre("Slides count is -1"));
}

}  // namespace
}  // namespace tavit::addin::bridges::testing
