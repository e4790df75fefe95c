// The placeholder-slide natives against a registered stand-in deck: where new slides go, what the caller
// gets back on success and failure, and updates across the two layouts.
#include "tavit/native/exports/PlaceholderSlideNatives.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>

#include "NativeFixture.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/native/slides/PlaceholderSlideSteps.h"

namespace tavit::native::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A non-null marker that out pointers start from. If a failing native writes anything there, even
// a null, the pointer no longer compares equal. On the failure paths it is only compared, not read
// through or freed.
char* const kUntouched = reinterpret_cast<char*>(0x1);

// A full second-layout document: with title, footer and corner all present, a slide drawn from it
// has six shapes. Its interactionType is "quiz" while the fixture's metadata says "poll", so a tag
// shows which of the two it was filled from: TAVIT_TYPE ends up "poll", INTERACTION_TYPE "quiz".
constexpr const char* kDocument = R"({
    "interactionType": "quiz", "slideBackgroundColor": "#102030",
    "title": {"text": "New question?", "fontColor": "#FFFFFF", "fontSize": 28, "fontBold": true},
    "footer": {"text": "Join", "backgroundColor": "#000000", "fontColor": "#FFFFFF", "fontSize": 14},
    "corner": {"text": "LIVE", "backgroundColor": "#00FF00", "fontColor": "#FFFFFF", "fontSize": 12}})";

// Gives each test an application, a windowed deck of three blank slides and a folder of picture
// files. The deck is registered in g_documents, and the natives reach it only through the id kept
// in deckId. The insert helpers take deckId and metadata from the fixture, so a test varies these
// by changing the members before the call.
class PlaceholderSlideNativesTest : public NativeTest {
  protected:
    // The folder and the path strings come first, because the content structs built later borrow
    // pointers into those strings. The application has to exist before NewDeck, which adds the
    // deck to it.
    void SetUp() override {
        NativeTest::SetUp();
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal. After the call it holds the real folder name.
        char folder[] = "/tmp/placeholder-natives-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        files = folder;
        for (const char* name : {"image.png", "new.png", "logo.png", "mibbo.png", "icon.png", "image.svg"})
            std::ofstream(files / name) << "picture";
        image = File("image.png");
        logo = File("logo.png");
        mibbo = File("mibbo.png");
        icon = File("icon.png");
        app = ppt::Make<ppt::Application>();
        NewDeck(3);
    }
    // Forget needs both the deck and the application alive, so it runs before either is released.
    // It also copes with a null deck, which is what a SetUp that failed early leaves behind.
    void TearDown() override {
        Forget();
        deck.reset();
        app.reset();
        std::filesystem::remove_all(files);
        NativeTest::TearDown();
    }

    // A registered deck of `slides` blank slides (SlideIDs 256, 257, ...), replacing the previous one.
    void NewDeck(int slides, bool withWindow = true) {
        // The old deck has to be unregistered while the member still refers to it; after the
        // assignment below there would be nothing left to identify it by.
        Forget();
        deck = app->presentations().Add("/Users/p/Deck.pptx", withWindow);
        for (int i = 0; i < slides; ++i)
            deck->slides().Append();
        // The first half of the returned pair is the id the natives take. It is stored again for
        // each deck, so helpers called after NewDeck work on the new one.
        deckId = g_documents.AddPresentation(deck->unknown()).first;
    }
    // Unregisters the deck and takes it out of the application, but leaves the member set. Callers
    // must replace or reset it straight afterwards, since a second call would remove the same
    // presentation again.
    void Forget() {
        if (!deck)
            return;
        g_documents.RemovePresentation(deck->unknown());
        app->presentations().Remove(deck.get());
    }

    std::string File(const char* name) const { return (files / name).string(); }
    std::size_t SlideCount() const { return deck->slides().items().size(); }
    // The first window's view, the one whose current slide decides where an insert goes. at(0)
    // throws for a deck made without a window, so such a test must not call this.
    ppt::View& View() const { return deck->windows().items().at(0)->view(); }

    // First-layout content whose texts live as long as the fixture.
    PlaceholderSlideContentV1 ContentV1(const char* footer = "Join at tavit") const {
        // The timeline is off and its count is 0 here. Tests that need steps set hasTimeline and
        // timelineStepsCount on the copy they receive. The footer pointer is the caller's and must
        // stay valid until the native has returned.
        return PlaceholderSlideContentV1{"Old question?", 13, "poll",       image.c_str(),  footer,
                                         false,           0,  logo.c_str(), "Open the app", mibbo.c_str()};
    }
    // The struct borrows the json pointer, so the text must outlive the call. A null is passed
    // through as it is, which the null-pointer test relies on.
    PlaceholderSlideContentV2 ContentV2(const char* json = kDocument) const {
        return PlaceholderSlideContentV2{image.c_str(), false, 0, icon.c_str(), logo.c_str(), json};
    }

    // Inserts a first-layout slide; the new slide's id, or the result code when it failed.
    HRESULT InsertV1(const char* after, std::string* slideId = nullptr,
                     const char* footer = "Join at tavit") {
        return Insert(ContentV1(footer), slideId, after);
    }
    // Picks the native from the content type and checks the out-text rule for either layout. An
    // empty position text names no slide, so the new slide then goes after the current one.
    template <typename Content>
    HRESULT Insert(const Content& content, std::string* slideId = nullptr, const char* after = "") {
        const SlideInsertionPosition position{after};
        char* out = kUntouched;
        HRESULT hr = S_OK;
        // This must be decided at compile time: each native takes a pointer to its own content
        // struct, so the branch for the other type would not compile if it were not discarded.
        if constexpr (std::is_same_v<Content, PlaceholderSlideContentV1>)
            hr = SidebarBridge_InsertPlaceholderSlideV1_Native(deckId, &content, &metadata, &position, &out);
        else
            hr = SidebarBridge_InsertPlaceholderSlideV2_Native(deckId, &content, &metadata, &position, &out);
        // On success the text belongs to the caller. It is copied into the string first and then
        // released with std::free.
        if (hr == S_OK) {
            if (slideId)
                *slideId = out;
            std::free(out);
        } else {
            // Tests that go through this helper get this check on each failing insert without
            // repeating it. It is not fatal, so the result code still reaches the caller.
            EXPECT_EQ(out, kUntouched) << "the out text was written on failure";
        }
        return hr;
    }

    std::filesystem::path files;
    // Full paths kept as members because the content structs hold only c_str() pointers to them;
    // temporaries would leave those pointers dangling.
    std::string image, logo, mibbo, icon;
    ppt::Ref<ppt::Application> app;
    ppt::Ref<ppt::Presentation> deck;
    // The id of the registered deck. Tests add 8 to it to get an id under which no presentation is
    // found.
    std::uint64_t deckId = 0;
    // Shared by the inserts and by several updates. A null field, like the last one here, is no
    // text to write: an update leaves the tag of a null field as it was.
    TavitSlideMetadata metadata{"poll", "poll-1", "question-1", "false", nullptr};
};

TEST_F(PlaceholderSlideNativesTest, ANewSlideGoesAfterTheNamedSlideElseAfterTheCurrentElseFirst) {
    struct Case {
        int slides;         // in the deck before the insert; the view shows slide 2 when there is one
        const char* after;  // insertAfterSlideId
        // The expected position of the new slide, counted from 1 as PowerPoint does.
        std::int32_t index;
    };
    // With three slides the ids are 256, 257 and 258 and the view shows slide 2. An empty text
    // gives 2 + 1 = 3, "256" gives 1 + 1 = 2 and "258" gives 3 + 1 = 4. For " 256" and
    // "256@1700000000" the answer 3 instead of 2 shows that the whole text has to match an id; a
    // lenient number parse would have found slide 1.
    const Case cases[] = {
        {3, "", 3},                // after the current slide
        {3, "256", 2},             //
        {3, "258", 4},             // after the last
        {3, "999", 3},             // unknown: after the current slide, not at the end
        {3, "256@1700000000", 3},  // a slide id text with a timestamp names no slide
        {3, " 256", 3},            //
        {0, "", 1},                // no current slide: first
        {0, "256", 1},             //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.slides << " slides, after \"" << c.after << "\"");
        // Each case needs its own deck, because an insert adds a slide and moves the view, and
        // both would shift the next case's expected index.
        NewDeck(c.slides);
        if (c.slides >= 2)
            View().GotoSlide(2);
        std::string slideId;
        ASSERT_EQ(InsertV1(c.after, &slideId), S_OK);
        // Checked before the slide is fetched, so that At(c.index) is judged in a deck that has
        // grown by exactly one.
        ASSERT_EQ(SlideCount(), static_cast<std::size_t>(c.slides) + 1);
        ppt::Slide* added = deck->slides().At(c.index);
        ASSERT_NE(added, nullptr);
        // The caller gets the SlideID as decimal text, not the index, so it stays usable when
        // slides are moved.
        EXPECT_EQ(slideId, std::to_string(added->slideId()));
        EXPECT_EQ(added->layout(), ppt::ppLayoutBlank);
        EXPECT_EQ(View().slide(), added) << "the view goes to the new slide";
        EXPECT_EQ(added->tags().Get("TAVIT_TYPE"), "poll");
        EXPECT_EQ(added->tags().Get("TAVIT_POLL_UUID"), "poll-1");
        // Six is the shape count of a complete first-layout slide; other tests use the same number
        // to tell a drawn slide from a blank one.
        EXPECT_EQ(added->shapes().items().size(), 6u);
    }
}

TEST_F(PlaceholderSlideNativesTest, WithTwoWindowsTheFirstWindowsCurrentSlideCounts) {
    // The windows show different slides so that the outcome tells them apart: after the first
    // window's slide 1 the new slide is at 2, after the second window's slide 3 it would be at 4.
    // The deck's own slides are blank, so six shapes at index 2 can only be the new slide.
    deck->AddWindow().view().GotoSlide(3);
    View().GotoSlide(1);
    ASSERT_EQ(InsertV1(""), S_OK);
    EXPECT_EQ(deck->slides().At(2)->shapes().items().size(), 6u);
    EXPECT_THAT(Log("native_code"), Contains("Presentation has multiple windows (2). Using first window."));
}

// Every failure leaves the out text as it was and, before the slide is added, the deck unchanged.
TEST_F(PlaceholderSlideNativesTest, TheSlideIdIsWrittenOnlyOnSuccess) {
    {
        SCOPED_TRACE("no window");
        // Without a window there is no current slide to read, so the insert stops before adding
        // one.
        NewDeck(3, /*withWindow=*/false);
        EXPECT_EQ(InsertV1(""), E_FAIL);
        EXPECT_EQ(SlideCount(), 3u);
        EXPECT_THAT(Log("native_code"),
                    Contains("Unable to load presentation window. Cannot get current slide id."));
    }
    {
        SCOPED_TRACE("no view");
        NewDeck(3);
        // The window exists but yields no view. This has its own code, apart from the E_FAIL of a
        // deck with no window.
        deck->windows().items()[0]->InjectFault("View", ppt::Fault::ReturnNullDispatch());
        EXPECT_EQ(InsertV1(""), E_VIEW_NOT_FOUND);
        deck->windows().items()[0]->ClearFaults();
        EXPECT_EQ(SlideCount(), 3u);
    }
    {
        SCOPED_TRACE("no slide added");
        NewDeck(3);
        // The view on the last of three slides makes the target index 3 + 1 = 4, the number the
        // log line below must carry.
        View().GotoSlide(3);
        deck->slides().InjectFault("Add", ppt::Fault::ReturnNullDispatch());
        EXPECT_EQ(InsertV1(""), E_SLIDE_ADD_FAILED);
        deck->slides().ClearFaults();
        EXPECT_EQ(SlideCount(), 3u);
        EXPECT_THAT(Log("native_code"), Contains("Failed to add new slide at index 4."));
    }
    {
        SCOPED_TRACE("the designer cannot read the page size");
        NewDeck(3);
        // Every slide of the deck shares one master, so the designer's size read fails on the new slide.
        deck->slideMaster().InjectFault("Width", ppt::Fault::Fails(E_FAIL));
        EXPECT_EQ(InsertV1(""), E_FAIL);
        deck->slideMaster().ClearFaults();
        EXPECT_EQ(SlideCount(), 3u) << "the added slide is taken away again";
    }
    {
        SCOPED_TRACE("the new slide's tags cannot be written");
        NewDeck(3);
        // PowerPoint hands out a slide whose Tags it refuses: its id is known before the tags fail.
        auto refusing = ppt::Make<ppt::Slide>(300, nullptr, ppt::Make<ppt::Master>());
        // This slide was made on its own and is not among the deck's slides, so the native cannot
        // take it away again. The id 300 lies outside the range 256 to 258 used by the deck.
        refusing->InjectFault("Tags", ppt::Fault::ReturnNullDispatch());
        VARIANT added{};
        added.vt = VT_DISPATCH;
        added.pdispVal = refusing->dispatch();
        // Add now hands out the prepared slide and the deck does not grow. The local reference
        // keeps that slide alive for the checks after the call.
        deck->slides().InjectFault("Add", ppt::Fault::ReturnValue(added));
        EXPECT_EQ(InsertV1(""), E_FAIL);
        deck->slides().ClearFaults();
        // Six shapes but no tags show the order of work: the content is drawn first and the tags
        // are written last, so a tag failure meets a fully drawn slide.
        EXPECT_EQ(refusing->shapes().items().size(), 6u) << "a slide PowerPoint will not delete stays";
        EXPECT_EQ(refusing->tags().entries().size(), 0u);
        EXPECT_THAT(Log("native_code"), Contains(HasSubstr("Unable to remove the unfinished slide.")));
    }
    {
        SCOPED_TRACE("unknown presentation");
        NewDeck(3);
        // The insert helper reads the id from the member, so the member is shifted for the call
        // and put back afterwards.
        deckId += 8;
        EXPECT_EQ(InsertV1(""), E_PRESENTATION_NOT_FOUND);
        deckId -= 8;
    }
}

// A failure on the slide the insert added, in either layout, takes that slide away again: retries do not
// pile up half-built, untagged slides.
TEST_F(PlaceholderSlideNativesTest, AnInsertThatFailsOnTheAddedSlideRemovesIt) {
    for (const bool secondLayout : {false, true}) {
        for (const bool tagsRefused : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (secondLayout ? "V2" : "V1")
                                              << (tagsRefused ? ", tags refused" : ", no page size"));
            NewDeck(3);
            // The second attempt starts from what the first left behind. The count must be 3 after
            // both; a slide left over would make it 4 and then 5.
            for (int attempt = 0; attempt < 2; ++attempt) {
                ClearLog();
                ppt::Ref<ppt::Slide> added;
                if (tagsRefused) {
                    // PowerPoint adds a slide whose Tags it then refuses.
                    added = deck->slides().Append();
                    // Append has really put this slide in the deck, making four, before Add is
                    // told to return it. Removing it can therefore succeed, unlike a slide made
                    // outside the deck.
                    added->InjectFault("Tags", ppt::Fault::ReturnNullDispatch());
                    VARIANT result{};
                    result.vt = VT_DISPATCH;
                    result.pdispVal = added->dispatch();
                    deck->slides().InjectFault("Add", ppt::Fault::ReturnValue(result));
                } else {
                    // The page size is read while the slide is being drawn, so this fails earlier
                    // than the tags do. Together the two faults cover a partly drawn and a fully
                    // drawn slide.
                    deck->slideMaster().InjectFault("Width", ppt::Fault::Fails(E_FAIL));
                }
                EXPECT_EQ(secondLayout ? Insert(ContentV2()) : Insert(ContentV1()), E_FAIL);
                deck->slides().ClearFaults();
                deck->slideMaster().ClearFaults();
                EXPECT_EQ(SlideCount(), 3u);
                // Set only in the tags case. An index of 0 is what a slide reports once it no
                // longer belongs to a deck.
                if (added) {
                    EXPECT_EQ(added->SlideIndex(), 0) << "the slide is out of the deck";
                }
                EXPECT_THAT(Log("native_code"),
                            Not(Contains(HasSubstr("Unable to remove the unfinished slide."))));
            }
        }
    }
}

// Texts that are not UTF-8 and text ranges before the first character are refused before the deck is
// touched, by the inserts of both layouts and by the updates.
TEST_F(PlaceholderSlideNativesTest, InputsPowerPointCannotTakeChangeNothing) {
    // 0xC3 opens a two-byte UTF-8 sequence, and "(" is not a continuation byte, so the text is
    // malformed in the middle and not merely cut short.
    const std::string bad = "Quiz \xC3(";
    // The byte 0xFF does not occur in UTF-8 at all, so the path fails the text check whatever is
    // on disk.
    const std::string badFile = File("image\xFF.png");
    std::ofstream(badFile) << "picture";
    std::string slideId;
    // The update cases need a real slide to work on. It also sets the count that each refused call
    // must leave: 3 + 1 = 4.
    ASSERT_EQ(InsertV1("", &slideId), S_OK);
    const std::int32_t id = std::stoi(slideId);
    ppt::Slide* slide = deck->slides().FindBySlideId(id);
    const std::string goodPath = File("new.png");
    // Runs one call with another poll id and then restores the old one. The metadata belongs to
    // the fixture, so a bad id left in place would make the later cases fail for the wrong reason.
    const auto withMetadata = [this](const char* pollUuid, auto call) {
        const char* kept = metadata.pollUuid;
        metadata.pollUuid = pollUuid;
        const HRESULT hr = call();
        metadata.pollUuid = kept;
        return hr;
    };
    // Each case starts from fresh, valid content and spoils one field, so the refusal can be put
    // down to that field.
    const auto v1 = [this](auto change) {
        PlaceholderSlideContentV1 content = ContentV1();
        change(content);
        return Insert(content);
    };
    const auto v2 = [this](auto change) {
        PlaceholderSlideContentV2 content = ContentV2();
        change(content);
        return Insert(content);
    };
    const auto v2Document = [this](const char* json) { return Insert(ContentV2(json)); };
    // The calls are stored and run later in the loop, each under its own trace and with a cleared
    // log. The lambdas capture by reference, so the locals above must outlive the loop.
    const struct {
        const char* what;
        std::function<HRESULT()> call;
    } cases[] = {
        {"V1 title", [&] { return v1([&](auto& c) { c.title = bad.c_str(); }); }},
        {"V1 footer", [&] { return v1([&](auto& c) { c.footerText = bad.c_str(); }); }},
        {"V1 image path", [&] { return v1([&](auto& c) { c.interactionImagePath = badFile.c_str(); }); }},
        {"V1 poll id", [&] { return withMetadata(bad.c_str(), [&] { return Insert(ContentV1()); }); }},
        {"V2 logo path", [&] { return v2([&](auto& c) { c.logoImagePath = badFile.c_str(); }); }},
        {"V2 poll id", [&] { return withMetadata(bad.c_str(), [&] { return Insert(ContentV2()); }); }},
        {"V2 title range start",
         [&] {
             // The document is well-formed JSON, so it passes parsing; the negative start is
             // refused afterwards with E_INVALIDARG. A document that cannot be parsed gives E_FAIL
             // instead.
             return v2Document(R"({"title": {"text": "Hello", "fontColor": "#FFFFFF",
                                              "textRanges": [{"start": -1, "length": 2}]}})");
         }},
        {"V2 footer range length",
         [&] {
             // Only the length is given, so a negative length is refused by itself, without help
             // from a bad start.
             return v2Document(R"({"footer": {"text": "Join", "backgroundColor": "#000000",
                                               "fontColor": "#FFFFFF", "textRanges": [{"length": -3}]}})");
         }},
        {"slide update poll id",
         [&] {
             return withMetadata(bad.c_str(), [&] {
                 // No rebuild is asked for and the count is 0, which leaves the poll id as the
                 // only input that can be refused.
                 return SidebarBridge_UpdatePlaceholderSlide_Native(deckId, id, &metadata, 0, false);
             });
         }},
        {"V1 content update title",
         [&] {
             // The picture path is good and differs from the slide's own. If the update changed
             // the picture before it checked the title, the loop at the end would find the new
             // path on a shape.
             const PlaceholderSlideContentUpdateV1 update{bad.c_str(), 7, "quiz", goodPath.c_str()};
             return SidebarBridge_UpdatePlaceholderSlideContentV1_Native(deckId, id, &update);
         }},
        {"V2 content update range",
         [&] {
             // The background colour and the title are valid; the fault sits in the last range of
             // the footer. The whole document therefore has to be checked before its first part is
             // applied, or the slide would turn red.
             const PlaceholderSlideContentUpdateV2 update{
                 true, false, false, nullptr,
                 R"({"slideBackgroundColor": "#FF0000", "title": {"text": "New", "fontColor": "#FFFFFF"},
                     "footer": {"text": "Join", "backgroundColor": "#000000", "fontColor": "#FFFFFF",
                                "textRanges": [{"start": -5, "length": 1}]}})"};
             return SidebarBridge_UpdatePlaceholderSlideContentV2_Native(deckId, id, &update);
         }},
    };
    // Read before the refused calls, for comparison after them.
    const std::int32_t background = slide->background().fill().state().foreColor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        EXPECT_EQ(c.call(), E_INVALIDARG);
        EXPECT_EQ(SlideCount(), 4u);
        // The log line ends the native's name with "_Native", so this one pattern fits the inserts
        // and the updates alike.
        EXPECT_THAT(Log("native_code"), Contains(HasSubstr("_Native refused its input: ")));
    }
    // The slide is checked once, after all the cases, so a change made by one of the update calls
    // would still show here.
    EXPECT_EQ(slide->tags().Get("TAVIT_POLL_UUID"), "poll-1");
    EXPECT_EQ(slide->background().fill().state().foreColor, background);
    EXPECT_EQ(slide->shapes().items().size(), 6u);
    for (const auto& shape : slide->shapes().items()) {
        EXPECT_NE(shape->text(), "New");
        EXPECT_NE(shape->pictureFile(), goodPath);
    }
}

// A slide whose type tag PowerPoint refused would read as a standard slide: a refused tag of the slide
// itself fails the call with PowerPoint's code, and no slide id is handed out.
TEST_F(PlaceholderSlideNativesTest, ARefusedSlideTagFailsTheCallWithPowerPointsCode) {
    // The fault carries a code of its own, E_ACCESSDENIED. Getting exactly that back shows the
    // native passes PowerPoint's code on and does not turn it into a general E_FAIL.
    const ppt::Fault refused = ppt::Fault::RaiseException(E_ACCESSDENIED, u"Tags", u"Read-only.");
    const SlideInsertionPosition position{""};
    for (const bool secondLayout : {false, true}) {
        SCOPED_TRACE(secondLayout ? "second-layout insert" : "first-layout insert");
        auto added = ppt::Make<ppt::Slide>(300, nullptr, ppt::Make<ppt::Master>());
        // Here the Tags object is handed out and only its Add refuses. A slide that yields no Tags
        // object at all gives E_FAIL instead.
        added->tags().InjectFault("Add", refused);
        VARIANT handedOut{};
        handedOut.vt = VT_DISPATCH;
        handedOut.pdispVal = added->dispatch();
        deck->slides().InjectFault("Add", ppt::Fault::ReturnValue(handedOut));
        // The second layout is called directly and so checks its out text itself; the first layout
        // goes through the helper, which makes the same check.
        if (secondLayout) {
            const PlaceholderSlideContentV2 content = ContentV2();
            char* out = kUntouched;
            EXPECT_EQ(
                SidebarBridge_InsertPlaceholderSlideV2_Native(deckId, &content, &metadata, &position, &out),
                E_ACCESSDENIED);
            EXPECT_EQ(out, kUntouched);
        } else {
            EXPECT_EQ(InsertV1(""), E_ACCESSDENIED);
        }
        deck->slides().ClearFaults();
    }

    std::string slideId;
    ASSERT_EQ(InsertV1("", &slideId), S_OK);
    ppt::Slide* slide = deck->slides().FindBySlideId(std::stoi(slideId));
    slide->tags().InjectFault("Add", refused);
    // A rebuild with 3 steps would create effects. The sequence stays empty because the tags are
    // written first and their failure ends the call.
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(deckId, slide->slideId(), &metadata, 3, true),
              E_ACCESSDENIED);
    EXPECT_TRUE(slide->timeLine().mainSequence().items().empty()) << "the steps are not rebuilt";
}

// Each call leaves out a single input and keeps the others valid, so every refusal is tied to one
// pointer. The id is that of a registered deck, which rules out a failed lookup as the cause.
TEST_F(PlaceholderSlideNativesTest, NullPointersAreRejected) {
    const PlaceholderSlideContentV1 v1 = ContentV1();
    const SlideInsertionPosition position{""};
    char* out = kUntouched;
    EXPECT_EQ(SidebarBridge_InsertPlaceholderSlideV1_Native(deckId, nullptr, &metadata, &position, &out),
              E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_InsertPlaceholderSlideV1_Native(deckId, &v1, nullptr, &position, &out),
              E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_InsertPlaceholderSlideV1_Native(deckId, &v1, &metadata, nullptr, &out),
              E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_InsertPlaceholderSlideV1_Native(deckId, &v1, &metadata, &position, nullptr),
              E_INVALIDARG);
    // A pointer inside the struct is required as well, not just the struct itself.
    PlaceholderSlideContentV1 noTitle = v1;
    noTitle.title = nullptr;
    EXPECT_EQ(SidebarBridge_InsertPlaceholderSlideV1_Native(deckId, &noTitle, &metadata, &position, &out),
              E_INVALIDARG);
    // An empty text is a valid position that names no slide; a null text is an error.
    const SlideInsertionPosition noPosition{nullptr};
    EXPECT_EQ(SidebarBridge_InsertPlaceholderSlideV1_Native(deckId, &v1, &metadata, &noPosition, &out),
              E_INVALIDARG);

    const PlaceholderSlideContentV2 v2 = ContentV2(nullptr);
    EXPECT_EQ(SidebarBridge_InsertPlaceholderSlideV2_Native(deckId, &v2, &metadata, &position, &out),
              E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_InsertPlaceholderSlideV2_Native(deckId, nullptr, &metadata, &position, &out),
              E_INVALIDARG);

    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(deckId, 256, nullptr, 3, true), E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV1_Native(deckId, 256, nullptr), E_INVALIDARG);
    // An interaction type without a picture path is refused. With both of them null the same
    // update is accepted and changes nothing.
    const PlaceholderSlideContentUpdateV1 imageWithoutPath{nullptr, 0, "quiz", nullptr};
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV1_Native(deckId, 256, &imageWithoutPath),
              E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV2_Native(deckId, 256, nullptr), E_INVALIDARG);
    // Other updates pass the same flags and the same null path and are accepted, so the missing
    // document is what gets this one refused.
    const PlaceholderSlideContentUpdateV2 noDocument{true, false, false, nullptr, nullptr};
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV2_Native(deckId, 256, &noDocument), E_INVALIDARG);

    // The insert calls above share this one pointer, so a write by any of them would show here.
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(SlideCount(), 3u);
}

// The content document is read before the presentation is looked up: a bad one fails alike for a known
// and an unknown id, and adds nothing.
TEST_F(PlaceholderSlideNativesTest, ASecondLayoutInsertWithABadDocumentFailsBeforeTheLookup) {
    const SlideInsertionPosition position{""};
    // The first text is not JSON at all. The second is JSON, but its title text is a number. Both
    // count as unreadable content and give the same code.
    for (const char* json : {"not json", R"({"title": {"text": 5}})"}) {
        // The unknown id is what proves the order: if the lookup came first, it would answer
        // E_PRESENTATION_NOT_FOUND and not E_FAIL.
        for (const std::uint64_t id : {deckId, deckId + 8}) {
            SCOPED_TRACE(::testing::Message() << json << (id == deckId ? " known" : " unknown"));
            ClearLog();
            const PlaceholderSlideContentV2 content = ContentV2(json);
            char* out = kUntouched;
            EXPECT_EQ(SidebarBridge_InsertPlaceholderSlideV2_Native(id, &content, &metadata, &position, &out),
                      E_FAIL);
            EXPECT_EQ(out, kUntouched);
            EXPECT_EQ(SlideCount(), 3u);
            const std::vector<std::string> lines = Log("native_code");
            // Exactly one line means the call ended at the parse, with no message from a later
            // step.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_THAT(lines[0], ::testing::StartsWith("Unable to parse provided JSON content. "));
        }
    }
    // The content update keeps the same order: an unfinished document with an unknown presentation
    // id still gives the parse failure.
    const PlaceholderSlideContentUpdateV2 update{true, false, false, nullptr, "{"};
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV2_Native(deckId + 8, 256, &update), E_FAIL);
}

TEST_F(PlaceholderSlideNativesTest, UnknownPresentationsAndSlidesGiveTheirCodes) {
    const PlaceholderSlideContentUpdateV1 v1{"T", 1, nullptr, nullptr};
    const PlaceholderSlideContentUpdateV2 v2{true, false, false, nullptr, kDocument};
    const std::uint64_t unknownDeck = deckId + 8;
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(unknownDeck, 256, &metadata, 3, true),
              E_PRESENTATION_NOT_FOUND);
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV1_Native(unknownDeck, 256, &v1),
              E_PRESENTATION_NOT_FOUND);
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV2_Native(unknownDeck, 256, &v2),
              E_PRESENTATION_NOT_FOUND);
    const PlaceholderSlideContentV2 content = ContentV2();
    const SlideInsertionPosition position{""};
    char* out = kUntouched;
    EXPECT_EQ(
        SidebarBridge_InsertPlaceholderSlideV2_Native(unknownDeck, &content, &metadata, &position, &out),
        E_PRESENTATION_NOT_FOUND);

    // An unknown slide has two codes. The tag and step update answers E_ABORT, the two content
    // updates E_SLIDE_NOT_FOUND, so a caller cannot test for a single value.
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(deckId, 999, &metadata, 3, true), E_ABORT);
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV1_Native(deckId, 999, &v1), E_SLIDE_NOT_FOUND);
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV2_Native(deckId, 999, &v2), E_SLIDE_NOT_FOUND);
    EXPECT_EQ(out, kUntouched);
    // The slides began blank, so a shape on any of them would mean a failed call had drawn on the
    // wrong slide.
    for (const auto& slide : deck->slides().items())
        EXPECT_TRUE(slide->shapes().items().empty());
}

TEST_F(PlaceholderSlideNativesTest, ASecondLayoutInsertDrawsWhatTheDocumentHas) {
    struct Case {
        const char* json;
        // The title text as it appears in the log; "N/A" stands for a document without a title.
        const char* loggedTitle;
        std::size_t shapes;
    };
    // The picture and the logo are drawn without help from the document, which gives the minimum
    // of 2. In the last case the title is read and logged, but with the font colour "red" it is
    // not drawn, so the count stays at 2 and the insert still succeeds.
    const Case cases[] = {
        {kDocument, "New question?", 6},  // image, title, footer, info icon, corner, logo
        {R"({"interactionType": "poll", "slideBackgroundColor": "#FFFFFF"})", "N/A", 2},
        {R"({"slideBackgroundColor": "#FFFFFF", "title": {"text": "T", "fontColor": "red"}})", "T", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        ClearLog();
        const PlaceholderSlideContentV2 content = ContentV2(c.json);
        // Placing each slide after 256, the first one, puts it at index 2 in every round; the
        // slides of earlier rounds move back.
        const SlideInsertionPosition position{"256"};
        char* out = nullptr;
        ASSERT_EQ(SidebarBridge_InsertPlaceholderSlideV2_Native(deckId, &content, &metadata, &position, &out),
                  S_OK);
        ppt::Slide* added = deck->slides().At(2);
        EXPECT_STREQ(out, std::to_string(added->slideId()).c_str());
        std::free(out);
        EXPECT_EQ(added->shapes().items().size(), c.shapes);
        EXPECT_EQ(added->tags().Get("TAVIT_TYPE"), "poll");
        // The whole line has to match, and the native's name in it carries no "V2", although the
        // second-layout native was called.
        EXPECT_THAT(Log("native_code"),
                    Contains(std::string("SidebarBridge_InsertPlaceholderSlide_Native slide title: ") +
                             c.loggedTitle));
    }
}

TEST_F(PlaceholderSlideNativesTest, UpdateWritesTheTagsAndRebuildsTheStepsOnlyWhenAsked) {
    std::string slideId;
    ASSERT_EQ(InsertV1("", &slideId), S_OK);
    ppt::Slide* slide = deck->slides().FindBySlideId(std::stoi(slideId));
    ASSERT_NE(slide, nullptr);
    // A reference to the slide's own list, not a copy, so the checks after each update see its
    // current state.
    const auto& effects = slide->timeLine().mainSequence().items();
    ASSERT_TRUE(effects.empty());

    // The first three fields are null and must leave their tags alone, which is why TAVIT_TYPE is
    // still "poll" after the update.
    const TavitSlideMetadata changed{nullptr, nullptr, nullptr, "true", "[1,2,3]"};
    // The count of 4 has no effect while the rebuild flag is false; the tags are written all the
    // same.
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(deckId, std::stoi(slideId), &changed, 4, false),
              S_OK);
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(slide->tags().Get("TAVIT_KEEP_POLL_ACTIVE"), "true");
    EXPECT_EQ(slide->tags().Get("TAVIT_TIMELINE"), "[1,2,3]");
    EXPECT_EQ(slide->tags().Get("TAVIT_TYPE"), "poll");

    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(deckId, std::stoi(slideId), &changed, 4, true),
              S_OK);
    // A count of n gives n - 1 effects, so 4 steps make 3. Each of them sits on the title shape.
    ASSERT_EQ(effects.size(), 3u);
    for (const auto& effect : effects)
        EXPECT_EQ(effect->shape().tags().Get("TAVIT_ELEMENT"), "title");
}

// The step count is checked before anything changes, in every native that builds steps; a count that is
// not used is not looked at.
TEST_F(PlaceholderSlideNativesTest, TimelineStepCountsAreBoundedBeforeTheDeckChanges) {
    std::string slideId;
    ASSERT_EQ(InsertV1("", &slideId), S_OK);
    const std::int32_t id = std::stoi(slideId);
    ppt::Slide* slide = deck->slides().FindBySlideId(id);
    const auto& effects = slide->timeLine().mainSequence().items();
    // Two steps give one effect. This known state lets a refused call be told from one that
    // cleared or rebuilt the sequence.
    ASSERT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(deckId, id, &metadata, 2, true), S_OK);
    ASSERT_EQ(effects.size(), 1u);
    // The type differs from the "poll" on the slide, so a tag written before the count was checked
    // would be seen.
    const TavitSlideMetadata changed{"quiz", nullptr, nullptr, nullptr, nullptr};

    // The first value past the limit and the largest that 32 bits hold. The second would also
    // expose a check that adds to the count and wraps round to a small number.
    for (const std::uint32_t steps : {kMaxTimelineSteps + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(steps);
        ClearLog();
        ASSERT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(deckId, id, &changed, steps, true),
                  E_INVALIDARG);
        PlaceholderSlideContentV1 v1 = ContentV1();
        // An insert looks at the count only when this flag is set, so the refusal depends on it.
        v1.hasTimeline = true;
        v1.timelineStepsCount = steps;
        ASSERT_EQ(Insert(v1), E_INVALIDARG);
        PlaceholderSlideContentV2 v2 = ContentV2();
        v2.hasTimeline = true;
        v2.timelineStepsCount = steps;
        ASSERT_EQ(Insert(v2), E_INVALIDARG);
        EXPECT_EQ(SlideCount(), 4u);
        EXPECT_EQ(slide->tags().Get("TAVIT_TYPE"), "poll");
        EXPECT_EQ(effects.size(), 1u);
        // The effect count alone could match after a clear and a rebuild; the log shows that no
        // effect was added on the way.
        EXPECT_THAT(Log("application"), Not(Contains("UpdateTimelineStepsForSlide AddEffect())")));
        EXPECT_THAT(Log("native_code"),
                    Contains(Fmt("A timeline of %u steps is more than a slide is given (%u).", steps,
                                 kMaxTimelineSteps)));
    }

    // The limit itself is still accepted and gives kMaxTimelineSteps - 1 effects, so the bound is
    // inclusive.
    ASSERT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(deckId, id, &metadata, kMaxTimelineSteps, true),
              S_OK);
    EXPECT_EQ(effects.size(), kMaxTimelineSteps - 1);
    // Without a rebuild even the largest count passes: the type tag changes to "quiz" while the
    // effects stay as they were.
    ASSERT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(deckId, id, &changed, 0xFFFFFFFFu, false), S_OK);
    EXPECT_EQ(slide->tags().Get("TAVIT_TYPE"), "quiz");
    EXPECT_EQ(effects.size(), kMaxTimelineSteps - 1);
    // hasTimeline is false in this content, so the huge count is ignored and the insert succeeds.
    PlaceholderSlideContentV1 unused = ContentV1();
    unused.timelineStepsCount = 0xFFFFFFFFu;
    EXPECT_EQ(Insert(unused), S_OK);
}

TEST_F(PlaceholderSlideNativesTest, AFirstLayoutContentUpdateChangesTitleAndPicture) {
    std::string slideId;
    ASSERT_EQ(InsertV1("", &slideId), S_OK);
    ppt::Slide* slide = deck->slides().FindBySlideId(std::stoi(slideId));
    const std::string path = File("new.png");
    const PlaceholderSlideContentUpdateV1 update{"Changed", 7, "quiz", path.c_str()};
    ASSERT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV1_Native(deckId, std::stoi(slideId), &update),
              S_OK);
    // Still six shapes: the update has not left a second title or picture beside the first.
    ASSERT_EQ(slide->shapes().items().size(), 6u);
    for (const auto& shape : slide->shapes().items()) {
        const std::optional<std::string> tag = shape->tags().Get("TAVIT_ELEMENT");
        if (tag == "title") {
            EXPECT_EQ(shape->text(), "Changed");
        }
        if (tag == "interaction_image") {
            EXPECT_EQ(shape->pictureFile(), path);
            EXPECT_EQ(shape->tags().Get("INTERACTION_TYPE"), "quiz");
        }
    }

    // Nothing given, nothing changed.
    const PlaceholderSlideContentUpdateV1 nothing{nullptr, 0, nullptr, nullptr};
    ASSERT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV1_Native(deckId, std::stoi(slideId), &nothing),
              S_OK);
    EXPECT_EQ(slide->shapes().items().size(), 6u);
}

// The second layout finds the first layout's title and picture by their tags. A bitmap picture takes the
// new picture as its fill where it is; a graphic is replaced by an image in the second layout's box.
TEST_F(PlaceholderSlideNativesTest, ASecondLayoutUpdateFindsTheFirstLayoutsElementsByTag) {
    // The two files take the two paths of the update: the PNG is inserted as a picture that can be
    // refilled, the SVG as a graphic that is replaced.
    for (const char* picture : {"image.png", "image.svg"}) {
        SCOPED_TRACE(picture);
        NewDeck(1);
        PlaceholderSlideContentV1 content = ContentV1();
        const std::string original = File(picture);
        // The content borrows this pointer, so the string is a local that lasts beyond the insert.
        content.interactionImagePath = original.c_str();
        const SlideInsertionPosition position{""};
        char* out = nullptr;
        ASSERT_EQ(SidebarBridge_InsertPlaceholderSlideV1_Native(deckId, &content, &metadata, &position, &out),
                  S_OK);
        // The id is read from the text before the text is freed.
        const std::int32_t slideId = std::atoi(out);
        std::free(out);
        ppt::Slide* slide = deck->slides().FindBySlideId(slideId);
        ppt::Shape* title = nullptr;
        ppt::Ref<ppt::Shape> oldImage;  // held, so that a deleted picture can still be asked
        for (const auto& shape : slide->shapes().items()) {
            const std::optional<std::string> tag = shape->tags().Get("TAVIT_ELEMENT");
            if (tag == "title")
                title = shape.get();
            if (tag == "interaction_image")
                oldImage = shape;
        }
        ASSERT_NE(title, nullptr);
        ASSERT_NE(oldImage.get(), nullptr);
        // A copy taken before the update, so that the title's later box can be compared with it.
        const ppt::Bounds titleBox = title->bounds();

        const std::string path = File("new.png");
        const PlaceholderSlideContentUpdateV2 update{false, true, true, path.c_str(), kDocument};
        ASSERT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV2_Native(deckId, slideId, &update), S_OK);

        EXPECT_EQ(title->text(), "New question?");
        EXPECT_EQ(title->bounds().left, titleBox.left) << "the title keeps its first-layout box";
        EXPECT_EQ(title->bounds().width, titleBox.width);
        EXPECT_EQ(slide->shapes().items().size(), 6u) << "no second title, no second picture";
        // Looked up again by tag, because in the SVG case the picture is a new shape and the old
        // reference points to a deleted one.
        ppt::Shape* updated = nullptr;
        for (const auto& shape : slide->shapes().items())
            if (shape->tags().Get("TAVIT_ELEMENT") == "interaction_image")
                updated = shape.get();
        ASSERT_NE(updated, nullptr);
        EXPECT_EQ(updated->tags().Get("INTERACTION_TYPE"), "quiz");
        if (std::string(picture) == "image.png") {
            // The same object as before: only its fill has changed. Its left edge is therefore
            // still exactly the first layout's 91.2.
            EXPECT_EQ(updated, oldImage.get());
            EXPECT_EQ(updated->fill().state().pictureFile, path);
            EXPECT_EQ(updated->bounds().left, 91.2f);
        } else {
            // The old graphic is gone and a new shape carries the tag. Its left edge is the second
            // layout's 35.015 and no longer 91.2, compared with a tolerance of 0.001.
            EXPECT_TRUE(oldImage->deleted());
            EXPECT_EQ(updated->fill().state().pictureFile, path);
            EXPECT_NEAR(updated->bounds().left, 35.015f, 1e-3f);
        }
    }
}

TEST_F(PlaceholderSlideNativesTest, AContentUpdateWithNoFlagsChangesNothing) {
    std::string slideId;
    ASSERT_EQ(InsertV1("", &slideId), S_OK);
    ppt::Slide* slide = deck->slides().FindBySlideId(std::stoi(slideId));
    const std::int32_t background = slide->background().fill().state().foreColor;
    // The document is complete and valid and differs from the slide, so the three false flags are
    // all that holds its changes back.
    const PlaceholderSlideContentUpdateV2 update{false, false, false, nullptr, kDocument};
    ASSERT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV2_Native(deckId, std::stoi(slideId), &update),
              S_OK);
    EXPECT_EQ(slide->background().fill().state().foreColor, background);
    for (const auto& shape : slide->shapes().items())
        EXPECT_NE(shape->text(), "New question?");
    // The call still logs the slide id, so the unchanged slide is not the result of the native
    // returning before it did anything.
    EXPECT_THAT(
        Log("native_code"),
        Contains(HasSubstr("SidebarBridge_UpdatePlaceholderSlideContentV2_Native slide id: " + slideId)));
}

}  // namespace
}  // namespace tavit::native::testing
