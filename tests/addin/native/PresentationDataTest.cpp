#include <gmock/gmock.h>

#include <cstdlib>
#include <regex>

#include "NativeFixture.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/native/exports/PresentationDataNatives.h"

namespace tavit::native::testing {
namespace {

using ::testing::Contains;
using ::testing::Not;

// A code distinct from E_FAIL, so the tests can tell that the refusal itself was passed on and not
// replaced by a general failure.
constexpr HRESULT kWriteRefused = MakeHResult(0x80070005);  // E_ACCESSDENIED

// Only lower-case hex digits pass. 8+4+4+4+12 digits and four hyphens make the 36 characters, and
// an absent tag counts as no UUID.
bool IsLowerCaseUuid(const std::optional<std::string>& text) {
    static const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    return text && text->size() == 36 && std::regex_match(*text, uuid);
}

// Owns what a presentation-data native handed out; freeing it checks that every text and the slides block
// came from the C allocator (ASan reports a leak or a bad free otherwise).
struct PresentationData : HostPresentationResult {
    // Starts with every field null or zero, so the destructor has nothing stray to free when a
    // native refuses the call before filling the struct.
    PresentationData() : HostPresentationResult{} {}
    ~PresentationData() { FreeHostPresentationResult(this); }
    // A copy would hold the same pointers, and both destructors would free them.
    PresentationData(const PresentationData&) = delete;
    PresentationData& operator=(const PresentationData&) = delete;
};

// The same ownership for slide content: zeroed at the start, freed once at the end of the scope,
// and not copyable.
struct SlideContent : SlideContentResult {
    SlideContent() : SlideContentResult{} {}
    ~SlideContent() { FreeSlideContentResult(this); }
    SlideContent(const SlideContent&) = delete;
    SlideContent& operator=(const SlideContent&) = delete;
};

// Keeps a null pointer apart from an empty text, and lets EXPECT_EQ compare contents instead of
// addresses.
std::optional<std::string> Text(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// One registered deck of a stand-in PowerPoint. Every test leaves the registry empty.
class PresentationDataTest : public NativeTest {
  protected:
    void SetUp() override {
        NativeTest::SetUp();
        app = ppt::Make<ppt::Application>();
        deck = app->presentations().Add("/Users/p/Deck.pptx");
        // AddPresentation returns a pair whose first part is the id that the natives look the deck
        // up by.
        id = g_documents.AddPresentation(deck->unknown()).first;
    }
    void TearDown() override {
        // The deck leaves the registry while its reference is still held. A test that registers
        // another deck must remove it itself, or the size check below fails.
        g_documents.RemovePresentation(deck->unknown());
        EXPECT_EQ(g_documents.size(), 0u);
        deck.reset();
        app.reset();
        NativeTest::TearDown();
    }

    std::optional<std::string> DeckTag(const char* name) { return deck->tags().Get(name); }

    // Makes the deck's Tags.Add fail for one tag name with PowerPoint's exception; other names are written.
    void RefuseTagWrite(const std::string& refused) {
        // Registering "Add" again replaces the handler of an earlier call, so a test can move the
        // refusal from one name to the next. The lambda holds a plain pointer, so the deck must
        // outlive its use.
        ppt::Tags* tags = &deck->tags();
        tags->AddMethod("Add", [tags, refused](const ppt::Invocation& c) {
            HRESULT error = S_OK;
            const auto name = c.StringParam(0, &error);
            const auto value = c.StringParam(1, &error);
            // A conversion error is returned as it is; a text missing without an error becomes
            // DISP_E_PARAMNOTFOUND.
            if (FAILED(error) || !name || !value)
                return FAILED(error) ? error : DISP_E_PARAMNOTFOUND;
            if (ppt::ToU8(*name) == refused)
                return c.RaiseException(kWriteRefused, u"Tags.Add : The presentation is read-only.");
            tags->Set(ppt::ToU8(*name), ppt::ToU8(*value));
            return S_OK;
        });
    }

    // Passes both texts on unchecked, so a test can hand in null or malformed text and see how the
    // native answers.
    HRESULT Update(const char* event, const char* section) {
        const PresentationUpdateArgs args{event, section};
        return SidebarBridge_UpdatePresentation_Native(id, &args);
    }

    // A title shape and an interaction image as the placeholder designers tag them, after an untagged shape.
    void DrawPlaceholder(ppt::Slide& slide, const std::string& title, const std::string& interactionType) {
        // This untagged shape comes first so that a search by position would pick the wrong text.
        // Shape 0 is this one, 1 the title and 2 the image; later tests rely on that order.
        slide.shapes().AddTextbox(ppt::Bounds{0, 0, 100, 20}, "not the title");
        auto titleShape = slide.shapes().AddTextbox(ppt::Bounds{0, 30, 100, 20}, title);
        titleShape->tags().Set("TAVIT_ELEMENT", "title");
        auto image = slide.shapes().Add("Interaction", 0, 60, 50, 50);
        image->tags().Set("TAVIT_ELEMENT", "interaction_image");
        image->tags().Set("INTERACTION_TYPE", interactionType);
    }

    ppt::Ref<ppt::Application> app;
    ppt::Ref<ppt::Presentation> deck;
    std::uint64_t id = 0;
};

TEST_F(PresentationDataTest, UntaggedDeckGivesNullIdsAndStandardSlides) {
    auto first = deck->slides().Append();
    auto second = deck->slides().Append();
    PresentationData data;
    ASSERT_EQ(SidebarBridge_GetPresentationData_Native(id, true, &data), S_OK);
    // Missing tags are reported as null, not as empty text.
    EXPECT_EQ(data.presentationId, nullptr);
    EXPECT_EQ(data.eventUuid, nullptr);
    EXPECT_EQ(data.eventSectionUuid, nullptr);
    EXPECT_STREQ(data.name, "Deck.pptx");
    EXPECT_TRUE(data.supportedFileFormat);
    ASSERT_EQ(data.slidesCount, 2);
    ASSERT_NE(data.slides, nullptr);
    const ppt::Slide* slides[] = {first.get(), second.get()};
    for (int i = 0; i < 2; ++i) {
        const HostSlideResult& slide = data.slides[i];
        // The numeric slide id is handed out as decimal text, so it is compared with to_string.
        EXPECT_EQ(Text(slide.id), std::to_string(slides[i]->slideId()));
        // A slide without a TAVIT_TYPE tag gets the type "Standard", and its other tag fields stay
        // null.
        EXPECT_STREQ(slide.type, "Standard");
        for (const char* absent : {slide.metadata, slide.title, slide.pollUuid, slide.pollQuestionUuid,
                                   slide.keepPollActive, slide.timeline})
            EXPECT_EQ(absent, nullptr);
    }
    EXPECT_THAT(Log("native_code"), Contains("Load TAVIT presentation tags"));
    EXPECT_THAT(Log("native_code"), Contains("Loading slide at index: 1"));
}

TEST_F(PresentationDataTest, PlaceholderSlidesCarryTheirTagsAndTitle) {
    auto poll = deck->slides().Append();
    poll->tags().Set("TAVIT_TYPE", "TavitPoll");
    poll->tags().Set("TAVIT_POLL_UUID", "poll-1");
    poll->tags().Set("TAVIT_POLL_QUESTION_UUID", "question-1");
    poll->tags().Set("TAVIT_KEEP_POLL_ACTIVE", "true");
    // Timeline and metadata are expected back exactly as stored; the native passes them on as
    // plain text.
    poll->tags().Set("TAVIT_TIMELINE", "W10=");
    poll->tags().Set("TAVIT_METADATA", "eyJUaW1lc3RhbXAiOjF9");
    DrawPlaceholder(*poll, "Which one?", "poll");
    // A placeholder whose title shape holds no text still has a title: the empty text.
    auto joining = deck->slides().Append();
    joining->tags().Set("TAVIT_TYPE", "TavitJoining");
    DrawPlaceholder(*joining, "", "joining");

    PresentationData data;
    ASSERT_EQ(SidebarBridge_GetPresentationData_Native(id, true, &data), S_OK);
    ASSERT_EQ(data.slidesCount, 2);
    const HostSlideResult& p = data.slides[0];
    EXPECT_STREQ(p.type, "TavitPoll");
    EXPECT_STREQ(p.pollUuid, "poll-1");
    EXPECT_STREQ(p.pollQuestionUuid, "question-1");
    EXPECT_STREQ(p.keepPollActive, "true");
    EXPECT_STREQ(p.timeline, "W10=");
    EXPECT_STREQ(p.metadata, "eyJUaW1lc3RhbXAiOjF9");
    EXPECT_STREQ(p.title, "Which one?");
    EXPECT_STREQ(data.slides[1].type, "TavitJoining");
    // An empty title differs from a null one: empty means a title shape was found, null means
    // there was none.
    EXPECT_STREQ(data.slides[1].title, "");
}

TEST_F(PresentationDataTest, SlidesAreReadOnlyWhenAskedFor) {
    deck->slides().Append();
    deck->tags().Set("TAVIT_PRESENTATION_ID", "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    deck->tags().Set("TAVIT_EVENT_UUID", "event");
    deck->tags().Set("TAVIT_EVENT_SECTION_UUID", "section");
    PresentationData data;
    // With the flag false the deck's own tags are still read, but the slide fields stay at zero
    // and null.
    ASSERT_EQ(SidebarBridge_GetPresentationData_Native(id, false, &data), S_OK);
    EXPECT_STREQ(data.presentationId, "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    EXPECT_STREQ(data.eventUuid, "event");
    EXPECT_STREQ(data.eventSectionUuid, "section");
    EXPECT_EQ(data.slidesCount, 0);
    EXPECT_EQ(data.slides, nullptr);
    // The slides are not merely left out of the result: none of them was even fetched from
    // PowerPoint.
    EXPECT_TRUE(deck->slides().CallsTo("Item").empty());
}

TEST_F(PresentationDataTest, SlideNotHandedOutLeavesItsRecordEmpty) {
    deck->slides().Append();
    auto second = deck->slides().Append();
    // times = 1 limits the failure to the first Item call, so slide 1 is lost and slide 2 is read
    // normally.
    deck->slides().InjectFault("Item", [] {
        auto fault = ppt::Fault::Fails(E_FAIL);
        fault.times = 1;
        return fault;
    }());
    PresentationData data;
    ASSERT_EQ(SidebarBridge_GetPresentationData_Native(id, true, &data), S_OK);
    // The count still includes the unreadable slide, so data.slides[i] keeps matching slide i + 1.
    // Its record is all null, and the call as a whole succeeds.
    ASSERT_EQ(data.slidesCount, 2);
    const HostSlideResult& missing = data.slides[0];
    for (const char* field : {missing.id, missing.type, missing.metadata, missing.title, missing.pollUuid,
                              missing.pollQuestionUuid, missing.keepPollActive, missing.timeline})
        EXPECT_EQ(field, nullptr);
    EXPECT_EQ(Text(data.slides[1].id), std::to_string(second->slideId()));
}

TEST_F(PresentationDataTest, FileFormatGoesByTheExactExtension) {
    // Only a name ending in lower-case ".odp" is unsupported. "Deck.ODP" passes because the
    // comparison is case-sensitive, and "Deck.odp.pptx" because only the last extension counts.
    const struct {
        const char* fullName;
        bool supported;
    } cases[] = {
        {"/Users/p/Deck.odp", false},
        {"/Users/p/Deck.ODP", true},
        {"/Users/p/Deck.odp.pptx", true},
        {"/Users/p/Deck.pptx", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fullName);
        deck->SetFullName(c.fullName);
        PresentationData data;
        // Preset to the opposite of the expected answer, so the case fails if the native leaves
        // the field untouched.
        data.supportedFileFormat = !c.supported;
        ASSERT_EQ(SidebarBridge_GetPresentationData_Native(id, false, &data), S_OK);
        EXPECT_EQ(data.supportedFileFormat, c.supported);
    }
}

TEST_F(PresentationDataTest, BackgroundColourOnlyForASolidMasterFill) {
    // An OLE colour keeps red in its lowest byte, the reverse of the hex text. 0x00C47244 has red
    // 44, green 72 and blue C4, which gives "#4472C4". Gradient and picture fills have no single
    // colour and give null.
    const struct {
        std::int32_t fillType;
        std::int32_t oleColor;
        const char* expected;
    } cases[] = {
        {ppt::msoFillSolid, 0x000000FF, "#FF0000"}, {ppt::msoFillSolid, 0x00C47244, "#4472C4"},
        {ppt::msoFillSolid, 0x00010203, "#030201"}, {ppt::msoFillGradient, 0x000000FF, nullptr},
        {ppt::msoFillPicture, 0x000000FF, nullptr},
    };
    // A reference to the live state of the master's fill, so assigning to it in the loop changes
    // what the native reads next.
    ppt::FillState& fill = deck->slideMaster().background().fill().state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oleColor);
        fill.type = c.fillType;
        fill.foreColor = c.oleColor;
        // Without this, a log line left by an earlier case could satisfy the check below.
        ClearLog();
        PresentationData data;
        ASSERT_EQ(SidebarBridge_GetPresentationData_Native(id, false, &data), S_OK);
        EXPECT_EQ(Text(data.backgroundColor), Text(c.expected));
        if (c.expected) {
            EXPECT_THAT(Log("native_code"),
                        Contains(Fmt("OLE color %d has hex value %{public}s", c.oleColor, c.expected)));
        }
    }
}

TEST_F(PresentationDataTest, PresentationDataCodes) {
    PresentationData data;
    EXPECT_EQ(SidebarBridge_GetPresentationData_Native(id, true, nullptr), E_INVALIDARG);
    // Only one deck is registered, so id + 8 belongs to none. This native answers E_NOT_FOUND,
    // while the update, tag and current-slide natives answer E_PRESENTATION_NOT_FOUND.
    EXPECT_EQ(SidebarBridge_GetPresentationData_Native(id + 8, true, &data), E_NOT_FOUND);
    deck->InjectFault("Tags", ppt::Fault::ReturnNullDispatch());
    EXPECT_EQ(SidebarBridge_GetPresentationData_Native(id, true, &data), E_PRESENTATION_TAGS_NOT_FOUND);
    // After a failed read no half-filled result is left: the name and the slides stay null.
    EXPECT_EQ(data.name, nullptr);
    EXPECT_EQ(data.slides, nullptr);
}

TEST_F(PresentationDataTest, PresentationOfASlideShowWindow) {
    auto slide = deck->slides().Append();
    deck->tags().Set("TAVIT_EVENT_UUID", "event");
    auto window = app->StartSlideShow(*deck, *slide);
    PresentationData data;
    // This native starts from the COM window, not from a registry id, and finds the deck through
    // the window's Presentation member.
    ASSERT_EQ(SidebarBridge_GetPresentationFromSlideShowWindow_Native(window->unknown(), true, &data), S_OK);
    EXPECT_STREQ(data.eventUuid, "event");
    EXPECT_EQ(data.slidesCount, 1);
    EXPECT_THAT(Log("native_code"), Contains("SidebarBridge_GetPresentationFromSlideShowWindow_Native"));

    EXPECT_EQ(SidebarBridge_GetPresentationFromSlideShowWindow_Native(window->unknown(), true, nullptr),
              E_INVALIDARG);
    // A null window and a null result have different codes: E_POINTER here, E_INVALIDARG above.
    EXPECT_EQ(SidebarBridge_GetPresentationFromSlideShowWindow_Native(nullptr, true, &data), E_POINTER);
    window->InjectFault("Presentation", ppt::Fault::ReturnNullDispatch());
    EXPECT_EQ(SidebarBridge_GetPresentationFromSlideShowWindow_Native(window->unknown(), true, &data),
              E_PRESENTATION_NOT_FOUND);
    window->ClearFaults();
    app->EndSlideShow(window.get());
}

TEST_F(PresentationDataTest, InitialisingTwiceKeepsVersionAndIdAndReplacesTheEvent) {
    ASSERT_EQ(Update("event-1", "section-1"), S_OK);
    const std::optional<std::string> presentationId = DeckTag("TAVIT_PRESENTATION_ID");
    EXPECT_TRUE(IsLowerCaseUuid(presentationId)) << presentationId.value_or("(none)");
    EXPECT_EQ(DeckTag("TAVIT_APP_VERSION"), "1.5.0.0");
    EXPECT_EQ(DeckTag("TAVIT_EVENT_UUID"), "event-1");
    EXPECT_EQ(DeckTag("TAVIT_EVENT_SECTION_UUID"), "section-1");

    // The second update finds the deck already initialised, so it replaces the two event tags and
    // keeps the id and the version.
    ASSERT_EQ(Update("event-2", "section-2"), S_OK);
    EXPECT_EQ(DeckTag("TAVIT_PRESENTATION_ID"), presentationId);
    EXPECT_EQ(DeckTag("TAVIT_APP_VERSION"), "1.5.0.0");
    EXPECT_EQ(DeckTag("TAVIT_EVENT_UUID"), "event-2");
    EXPECT_EQ(DeckTag("TAVIT_EVENT_SECTION_UUID"), "section-2");
    // Version and id are written by the first call only.
    EXPECT_EQ(deck->tags().CallsTo("Add").size(), 6u);
    const auto lines = Log("native_code");
    // The "Initializing" line marks a new deck and appears once. The closing line follows every
    // successful update and so appears twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Initializing new Tavit presentation"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "💎 Tavit presentation was initialized."), 2);

    PresentationData data;
    ASSERT_EQ(SidebarBridge_GetPresentationData_Native(id, false, &data), S_OK);
    EXPECT_EQ(Text(data.presentationId), presentationId);
}

TEST_F(PresentationDataTest, EmptyVersionTagInitialisesAgainWithANewId) {
    // The version tag decides whether a deck counts as initialised, and an empty one reads as
    // absent. The existing presentation id is then replaced, even though it was a well-formed
    // UUID.
    deck->tags().Set("TAVIT_APP_VERSION", "");
    deck->tags().Set("TAVIT_PRESENTATION_ID", "11111111-1111-1111-1111-111111111111");
    ASSERT_EQ(Update("event", "section"), S_OK);
    const std::optional<std::string> presentationId = DeckTag("TAVIT_PRESENTATION_ID");
    EXPECT_TRUE(IsLowerCaseUuid(presentationId));
    EXPECT_NE(presentationId, "11111111-1111-1111-1111-111111111111");
    EXPECT_EQ(DeckTag("TAVIT_APP_VERSION"), "1.5.0.0");
}

TEST_F(PresentationDataTest, UpdateArgumentsAndLookups) {
    const PresentationUpdateArgs noSection{"event", nullptr};
    EXPECT_EQ(SidebarBridge_UpdatePresentation_Native(id, nullptr), E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_UpdatePresentation_Native(id, &noSection), E_INVALIDARG);
    EXPECT_EQ(Update(nullptr, "section"), E_INVALIDARG);
    const PresentationUpdateArgs args{"event", "section"};
    EXPECT_EQ(SidebarBridge_UpdatePresentation_Native(id + 8, &args), E_PRESENTATION_NOT_FOUND);
    // The deck is found this time but hands out no tags, which has a code of its own. The last
    // check shows that none of the refused calls wrote anything.
    deck->InjectFault("Tags", ppt::Fault::ReturnNullDispatch());
    EXPECT_EQ(Update("event", "section"), E_PRESENTATION_TAGS_NOT_FOUND);
    EXPECT_TRUE(deck->tags().entries().empty());
}

// Both texts are checked before the first write: one that is not UTF-8 leaves every tag as it was, on a
// new deck and on one initialised before.
TEST_F(PresentationDataTest, AnUpdateWithATextThatIsNotUtf8WritesNoTag) {
    // F0 9F are the first two bytes of a four-byte UTF-8 sequence, so the text breaks off in the
    // middle of a character.
    const std::string bad = "section \xF0\x9F";
    const struct {
        const char* event;
        // The bad text takes each place in turn. With the good event first, a native that wrote
        // each text as soon as it was checked would leave "event-2" behind.
        const char* section;
    } cases[] = {{"event-2", bad.c_str()}, {bad.c_str(), "section-2"}};
    // The order matters: the new deck is tested first, because the initialising update in the
    // second round cannot be undone by the loop.
    for (const bool initialised : {false, true}) {
        if (initialised) {
            ASSERT_EQ(Update("event-1", "section-1"), S_OK);
        }
        const auto before = deck->tags().entries();
        // Drops the writes made by the initialising update, so the check for no Add call covers
        // only the refused ones.
        deck->tags().ClearCallLog();
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << (initialised ? "initialised, " : "new, ") << c.event);
            ClearLog();
            EXPECT_EQ(Update(c.event, c.section), E_INVALIDARG);
            EXPECT_EQ(deck->tags().entries(), before);
            EXPECT_TRUE(deck->tags().CallsTo("Add").empty());
            EXPECT_THAT(Log("native_code"),
                        Contains("SidebarBridge_UpdatePresentation_Native refused its input: a text is not "
                                 "valid UTF-8."));
        }
    }
}

// A refused write is reported, and a deck never carries the format version without a presentation id.
TEST_F(PresentationDataTest, RefusedInitialisationWriteIsReported) {
    for (const char* refused :
         {"TAVIT_PRESENTATION_ID", "TAVIT_APP_VERSION", "TAVIT_EVENT_UUID", "TAVIT_EVENT_SECTION_UUID"}) {
        SCOPED_TRACE(refused);
        // Loops over a copy, because Remove changes the list being read. Each round then starts
        // from an untagged deck again.
        for (const auto& entry : std::vector(deck->tags().entries()))
            deck->tags().Remove(entry.first);
        RefuseTagWrite(refused);
        ClearLog();
        EXPECT_EQ(Update("event", "section"), kWriteRefused);
        // Holds whichever write is refused. A version without an id would make the next update
        // treat the deck as initialised and never give it an id.
        EXPECT_FALSE(DeckTag("TAVIT_APP_VERSION") && !DeckTag("TAVIT_PRESENTATION_ID"));
        EXPECT_EQ(DeckTag(refused), std::nullopt);
        EXPECT_THAT(Log("native_code"), Not(Contains("💎 Tavit presentation was initialized.")));
    }
    // Once writes succeed again the deck is initialised whole.
    RefuseTagWrite("NOTHING");
    ASSERT_EQ(Update("event", "section"), S_OK);
    EXPECT_TRUE(IsLowerCaseUuid(DeckTag("TAVIT_PRESENTATION_ID")));
    EXPECT_EQ(DeckTag("TAVIT_APP_VERSION"), "1.5.0.0");
}

TEST_F(PresentationDataTest, RefusedTagWritesAreReported) {
    const PresentationTagArgs args{"CUSTOM", "value"};
    // Here Add fails with a plain HRESULT, while Delete below raises a COM exception carrying the
    // same code. Both must reach the caller as kWriteRefused.
    deck->tags().InjectFault("Add", ppt::Fault::Fails(kWriteRefused));
    EXPECT_EQ(SidebarBridge_AddPresentationTag_Native(id, &args), kWriteRefused);
    EXPECT_EQ(Update("event", "section"), kWriteRefused);
    EXPECT_TRUE(deck->tags().entries().empty());
    deck->tags().ClearFaults();

    deck->tags().Set("CUSTOM", "kept");
    deck->tags().InjectFault("Delete", ppt::Fault::RaiseException(kWriteRefused, u"Tags", u"read-only"));
    // The delete native uses only the name from the arguments. A refused delete leaves the tag's
    // value as it was.
    EXPECT_EQ(SidebarBridge_DeletePresentationTag_Native(id, &args), kWriteRefused);
    EXPECT_EQ(DeckTag("CUSTOM"), "kept");
}

TEST_F(PresentationDataTest, AddGetAndDeleteAPresentationTag) {
    // The ä needs two bytes in UTF-8, so the round trip also checks the conversion of the text on
    // the way in and out.
    const PresentationTagArgs args{"custom_tag", "välue"};
    ASSERT_EQ(SidebarBridge_AddPresentationTag_Native(id, &args), S_OK);
    char* value = nullptr;
    ASSERT_EQ(SidebarBridge_GetPresentationTag_Native(id, &args, &value), S_OK);
    EXPECT_STREQ(value, "välue");
    // The text comes from the C allocator and belongs to the caller, so free is the matching
    // release.
    std::free(value);
    ASSERT_EQ(SidebarBridge_DeletePresentationTag_Native(id, &args), S_OK);
    // A non-null marker that must never be dereferenced. It shows that the native writes null for
    // a missing tag, and that a missing tag is still S_OK.
    value = reinterpret_cast<char*>(1);
    ASSERT_EQ(SidebarBridge_GetPresentationTag_Native(id, &args, &value), S_OK);
    EXPECT_EQ(value, nullptr);
    EXPECT_THAT(Log("native_code"), Contains("Adding custom_tag tag to presentation"));
    EXPECT_THAT(Log("native_code"), Contains("Deleting custom_tag tag from presentation"));
    EXPECT_THAT(Log("native_code"), Contains("Loading custom_tag tag from presentation"));
}

TEST_F(PresentationDataTest, TagNativeArgumentsAndLookups) {
    char* value = nullptr;
    const PresentationTagArgs noName{nullptr, "v"};
    const PresentationTagArgs noValue{"NAME", nullptr};
    EXPECT_EQ(SidebarBridge_AddPresentationTag_Native(id, nullptr), E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_AddPresentationTag_Native(id, &noName), E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_AddPresentationTag_Native(id, &noValue), E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_DeletePresentationTag_Native(id, &noName), E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_GetPresentationTag_Native(id, &noValue, nullptr), E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_GetPresentationTag_Native(id, &noName, &value), E_INVALIDARG);
    // The delete and get natives do not need a value.
    EXPECT_EQ(SidebarBridge_DeletePresentationTag_Native(id + 8, &noValue), E_PRESENTATION_NOT_FOUND);
    EXPECT_EQ(SidebarBridge_GetPresentationTag_Native(id + 8, &noValue, &value), E_PRESENTATION_NOT_FOUND);
    deck->InjectFault("Tags", ppt::Fault::ReturnNullDispatch());
    const PresentationTagArgs args{"NAME", "v"};
    EXPECT_EQ(SidebarBridge_AddPresentationTag_Native(id, &args), E_PRESENTATION_TAGS_NOT_FOUND);
    EXPECT_EQ(SidebarBridge_GetPresentationTag_Native(id, &args, &value), E_PRESENTATION_TAGS_NOT_FOUND);
    // None of the failed reads above put anything into the output pointer.
    EXPECT_EQ(value, nullptr);
}

TEST_F(PresentationDataTest, CurrentSlideComesFromTheFirstWindow) {
    deck->slides().Append();
    auto shownFirst = deck->slides().Append();
    auto shownSecond = deck->slides().Append();
    shownFirst->tags().Set("TAVIT_METADATA", "eyJUaW1lc3RhbXAiOjJ9");
    // The two windows show different slides, 2 and 3, so the id returned tells which window was
    // used.
    deck->windows().items()[0]->view().GotoSlide(2);
    deck->AddWindow().view().GotoSlide(3);
    // The presentation id is preset to 77 and checked afterwards: the native fills in the slide id
    // and metadata but leaves this field to its caller.
    SlideSelectionResult result{77, 0, nullptr};
    ASSERT_EQ(SidebarBridge_GetCurrentSlideId_Native(id, &result), S_OK);
    EXPECT_EQ(result.slideId, shownFirst->slideId());
    EXPECT_STREQ(result.metadata, "eyJUaW1lc3RhbXAiOjJ9");
    EXPECT_EQ(result.presentationId, 77u);
    std::free(result.metadata);
    EXPECT_THAT(Log("native_code"), Contains("Presentation has multiple windows (2). Using first window."));
}

TEST_F(PresentationDataTest, CurrentSlideCodes) {
    SlideSelectionResult result{};
    EXPECT_EQ(SidebarBridge_GetCurrentSlideId_Native(id, nullptr), E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_GetCurrentSlideId_Native(id + 8, &result), E_PRESENTATION_NOT_FOUND);
    // An empty deck shows no slide.
    EXPECT_EQ(SidebarBridge_GetCurrentSlideId_Native(id, &result), E_SLIDE_NOT_FOUND);

    auto slide = deck->slides().Append();
    ppt::DocumentWindow& window = *deck->windows().items()[0];
    window.InjectFault("View", ppt::Fault::ReturnNullDispatch());
    // The checks follow the path from window to view to slide, and each missing step has its own
    // code.
    EXPECT_EQ(SidebarBridge_GetCurrentSlideId_Native(id, &result), E_VIEW_NOT_FOUND);
    window.ClearFaults();
    // A text in place of the numeric id makes the read fail with a separate code, and the result's
    // slide id remains 0.
    slide->InjectFault("SlideID", ppt::Fault::ReturnText(u"mixed"));
    EXPECT_EQ(SidebarBridge_GetCurrentSlideId_Native(id, &result), MakeHResult(0x80040208));
    EXPECT_EQ(result.slideId, 0);
    slide->ClearFaults();

    // The last argument adds the deck without a window. That gives E_FAIL, so the log line is what
    // tells the reason.
    auto windowless = app->presentations().Add("/Users/p/Hidden.pptx", false);
    const auto hiddenId = g_documents.AddPresentation(windowless->unknown()).first;
    ClearLog();
    EXPECT_EQ(SidebarBridge_GetCurrentSlideId_Native(hiddenId, &result), E_FAIL);
    EXPECT_THAT(Log("native_code"),
                Contains("Unable to load presentation window. Cannot get current slide id."));
    // This second deck must leave the registry here, since TearDown removes only the fixture's own
    // and then expects none.
    g_documents.RemovePresentation(windowless->unknown());
}

TEST_F(PresentationDataTest, SlideContentOfAPlaceholderSlide) {
    auto slide = deck->slides().Append();
    slide->tags().Set("TAVIT_TYPE", "TavitPoll");
    // An earlier shape with an empty interaction type does not count.
    slide->shapes().Add("Empty", 0, 0, 10, 10)->tags().Set("INTERACTION_TYPE", "");
    DrawPlaceholder(*slide, "Vote now", "poll");
    SlideContent content;
    ASSERT_EQ(SidebarBridge_GetSlideContent_Native(id, slide->slideId(), true, &content), S_OK);
    EXPECT_STREQ(content.title, "Vote now");
    EXPECT_STREQ(content.interactionType, "poll");
    EXPECT_THAT(Log("native_code"),
                Contains(Fmt("Slide %d has interaction type %{public}s and title %{public}s",
                             slide->slideId(), "poll", "Vote now")));
}

TEST_F(PresentationDataTest, SlideContentSkipsShapesItCannotRead) {
    auto slide = deck->slides().Append();
    DrawPlaceholder(*slide, "Title", "ideas");
    // A second title shape comes first, but PowerPoint does not hand it out (once); the interaction image
    // gives no tags.
    slide->shapes().items()[0]->tags().Set("TAVIT_ELEMENT", "title");
    slide->shapes().InjectFault("Item", [] {
        auto fault = ppt::Fault::Fails(E_FAIL);
        fault.times = 1;
        return fault;
    }());
    // Shape 2 is the interaction image. Without its tags the interaction type stays null, but the
    // title is still returned and the call succeeds.
    slide->shapes().items()[2]->InjectFault("Tags", ppt::Fault::ReturnNullDispatch());
    SlideContent content;
    ASSERT_EQ(SidebarBridge_GetSlideContent_Native(id, slide->slideId(), false, &content), S_OK);
    EXPECT_STREQ(content.title, "Title");
    EXPECT_EQ(content.interactionType, nullptr);
    // A null interaction type is logged as the text "(null)".
    EXPECT_THAT(Log("native_code"),
                Contains(Fmt("Slide %d has interaction type %{public}s and title %{public}s",
                             slide->slideId(), "(null)", "Title")));
}

TEST_F(PresentationDataTest, SlideContentOfAMissingSlideIsEmpty) {
    auto slide = deck->slides().Append();
    SlideContent content;
    // No slide has this id, yet the answer is S_OK with null fields. A caller therefore cannot
    // tell a missing slide from a standard one; only an unknown presentation is an error.
    EXPECT_EQ(SidebarBridge_GetSlideContent_Native(id, slide->slideId() + 100, false, &content), S_OK);
    EXPECT_EQ(content.title, nullptr);
    EXPECT_EQ(content.interactionType, nullptr);
    // A standard slide: nothing tagged.
    EXPECT_EQ(SidebarBridge_GetSlideContent_Native(id, slide->slideId(), false, &content), S_OK);
    EXPECT_EQ(content.title, nullptr);
    EXPECT_EQ(content.interactionType, nullptr);
    EXPECT_EQ(SidebarBridge_GetSlideContent_Native(id, slide->slideId(), false, nullptr), E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_GetSlideContent_Native(id + 8, slide->slideId(), false, &content),
              E_PRESENTATION_NOT_FOUND);
}

}  // namespace
}  // namespace tavit::native::testing
