// The placeholder-slide natives against a registered stand-in deck: where new slides go, what the caller
// gets back on success and failure, and updates across the two layouts.
#include "tavit/native/exports/PlaceholderSlideNatives.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "NativeFixture.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/NativeGlobals.h"

namespace tavit::native::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

char* const kUntouched = reinterpret_cast<char*>(0x1);

constexpr const char* kDocument = R"({
    "interactionType": "quiz", "slideBackgroundColor": "#102030",
    "title": {"text": "New question?", "fontColor": "#FFFFFF", "fontSize": 28, "fontBold": true},
    "footer": {"text": "Join", "backgroundColor": "#000000", "fontColor": "#FFFFFF", "fontSize": 14},
    "corner": {"text": "LIVE", "backgroundColor": "#00FF00", "fontColor": "#FFFFFF", "fontSize": 12}})";

class PlaceholderSlideNativesTest : public NativeTest {
  protected:
    void SetUp() override {
        NativeTest::SetUp();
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
    void TearDown() override {
        Forget();
        deck.reset();
        app.reset();
        std::filesystem::remove_all(files);
        NativeTest::TearDown();
    }

    // A registered deck of `slides` blank slides (SlideIDs 256, 257, ...), replacing the previous one.
    void NewDeck(int slides, bool withWindow = true) {
        Forget();
        deck = app->presentations().Add("/Users/p/Deck.pptx", withWindow);
        for (int i = 0; i < slides; ++i)
            deck->slides().Append();
        deckId = g_documents.AddPresentation(deck->unknown()).first;
    }
    void Forget() {
        if (!deck)
            return;
        g_documents.RemovePresentation(deck->unknown());
        app->presentations().Remove(deck.get());
    }

    std::string File(const char* name) const { return (files / name).string(); }
    std::size_t SlideCount() const { return deck->slides().items().size(); }
    ppt::View& View() const { return deck->windows().items().at(0)->view(); }

    // First-layout content whose texts live as long as the fixture.
    PlaceholderSlideContentV1 ContentV1(const char* footer = "Join at tavit") const {
        return PlaceholderSlideContentV1{"Old question?", 13, "poll",       image.c_str(),  footer,
                                         false,           0,  logo.c_str(), "Open the app", mibbo.c_str()};
    }
    PlaceholderSlideContentV2 ContentV2(const char* json = kDocument) const {
        return PlaceholderSlideContentV2{image.c_str(), false, 0, icon.c_str(), logo.c_str(), json};
    }

    // Inserts a first-layout slide; the new slide's id, or the result code when it failed.
    HRESULT InsertV1(const char* after, std::string* slideId = nullptr,
                     const char* footer = "Join at tavit") {
        const PlaceholderSlideContentV1 content = ContentV1(footer);
        const SlideInsertionPosition position{after};
        char* out = kUntouched;
        const HRESULT hr =
            SidebarBridge_InsertPlaceholderSlideV1_Native(deckId, &content, &metadata, &position, &out);
        if (hr == S_OK) {
            if (slideId)
                *slideId = out;
            std::free(out);
        } else {
            EXPECT_EQ(out, kUntouched) << "the out text was written on failure";
        }
        return hr;
    }

    std::filesystem::path files;
    std::string image, logo, mibbo, icon;
    ppt::Ref<ppt::Application> app;
    ppt::Ref<ppt::Presentation> deck;
    std::uint64_t deckId = 0;
    TavitSlideMetadata metadata{"poll", "poll-1", "question-1", "false", nullptr};
};

TEST_F(PlaceholderSlideNativesTest, ANewSlideGoesAfterTheNamedSlideElseAfterTheCurrentElseFirst) {
    struct Case {
        int slides;         // in the deck before the insert; the view shows slide 2 when there is one
        const char* after;  // insertAfterSlideId
        std::int32_t index;
    };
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
        NewDeck(c.slides);
        if (c.slides >= 2)
            View().GotoSlide(2);
        std::string slideId;
        ASSERT_EQ(InsertV1(c.after, &slideId), S_OK);
        ASSERT_EQ(SlideCount(), static_cast<std::size_t>(c.slides) + 1);
        ppt::Slide* added = deck->slides().At(c.index);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(slideId, std::to_string(added->slideId()));
        EXPECT_EQ(added->layout(), ppt::ppLayoutBlank);
        EXPECT_EQ(View().slide(), added) << "the view goes to the new slide";
        EXPECT_EQ(added->tags().Get("TAVIT_TYPE"), "poll");
        EXPECT_EQ(added->tags().Get("TAVIT_POLL_UUID"), "poll-1");
        EXPECT_EQ(added->shapes().items().size(), 6u);
    }
}

TEST_F(PlaceholderSlideNativesTest, WithTwoWindowsTheFirstWindowsCurrentSlideCounts) {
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
        NewDeck(3, /*withWindow=*/false);
        EXPECT_EQ(InsertV1(""), E_FAIL);
        EXPECT_EQ(SlideCount(), 3u);
        EXPECT_THAT(Log("native_code"),
                    Contains("Unable to load presentation window. Cannot get current slide id."));
    }
    {
        SCOPED_TRACE("no view");
        NewDeck(3);
        deck->windows().items()[0]->InjectFault("View", ppt::Fault::ReturnNullDispatch());
        EXPECT_EQ(InsertV1(""), E_VIEW_NOT_FOUND);
        deck->windows().items()[0]->ClearFaults();
        EXPECT_EQ(SlideCount(), 3u);
    }
    {
        SCOPED_TRACE("no slide added");
        NewDeck(3);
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
        EXPECT_EQ(SlideCount(), 4u) << "the added slide stays";
    }
    {
        SCOPED_TRACE("the new slide's tags cannot be written");
        NewDeck(3);
        // PowerPoint hands out a slide whose Tags it refuses: its id is known before the tags fail.
        auto refusing = ppt::Make<ppt::Slide>(300, nullptr, ppt::Make<ppt::Master>());
        refusing->InjectFault("Tags", ppt::Fault::ReturnNullDispatch());
        VARIANT added{};
        added.vt = VT_DISPATCH;
        added.pdispVal = refusing->dispatch();
        deck->slides().InjectFault("Add", ppt::Fault::ReturnValue(added));
        EXPECT_EQ(InsertV1(""), E_FAIL);
        deck->slides().ClearFaults();
        EXPECT_EQ(refusing->shapes().items().size(), 6u) << "what was drawn stays";
        EXPECT_EQ(refusing->tags().entries().size(), 0u);
    }
    {
        SCOPED_TRACE("unknown presentation");
        NewDeck(3);
        deckId += 8;
        EXPECT_EQ(InsertV1(""), E_PRESENTATION_NOT_FOUND);
        deckId -= 8;
    }
}

// A slide whose type tag PowerPoint refused would read as a standard slide: a refused tag of the slide
// itself fails the call with PowerPoint's code, and no slide id is handed out.
TEST_F(PlaceholderSlideNativesTest, ARefusedSlideTagFailsTheCallWithPowerPointsCode) {
    const ppt::Fault refused = ppt::Fault::RaiseException(E_ACCESSDENIED, u"Tags", u"Read-only.");
    const SlideInsertionPosition position{""};
    for (const bool secondLayout : {false, true}) {
        SCOPED_TRACE(secondLayout ? "second-layout insert" : "first-layout insert");
        auto added = ppt::Make<ppt::Slide>(300, nullptr, ppt::Make<ppt::Master>());
        added->tags().InjectFault("Add", refused);
        VARIANT handedOut{};
        handedOut.vt = VT_DISPATCH;
        handedOut.pdispVal = added->dispatch();
        deck->slides().InjectFault("Add", ppt::Fault::ReturnValue(handedOut));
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
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(deckId, slide->slideId(), &metadata, 3, true),
              E_ACCESSDENIED);
    EXPECT_TRUE(slide->timeLine().mainSequence().items().empty()) << "the steps are not rebuilt";
}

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
    PlaceholderSlideContentV1 noTitle = v1;
    noTitle.title = nullptr;
    EXPECT_EQ(SidebarBridge_InsertPlaceholderSlideV1_Native(deckId, &noTitle, &metadata, &position, &out),
              E_INVALIDARG);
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
    const PlaceholderSlideContentUpdateV1 imageWithoutPath{nullptr, 0, "quiz", nullptr};
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV1_Native(deckId, 256, &imageWithoutPath),
              E_INVALIDARG);
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV2_Native(deckId, 256, nullptr), E_INVALIDARG);
    const PlaceholderSlideContentUpdateV2 noDocument{true, false, false, nullptr, nullptr};
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV2_Native(deckId, 256, &noDocument), E_INVALIDARG);

    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(SlideCount(), 3u);
}

// The content document is read before the presentation is looked up: a bad one fails alike for a known
// and an unknown id, and adds nothing.
TEST_F(PlaceholderSlideNativesTest, ASecondLayoutInsertWithABadDocumentFailsBeforeTheLookup) {
    const SlideInsertionPosition position{""};
    for (const char* json : {"not json", R"({"title": {"text": 5}})"}) {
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
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_THAT(lines[0], ::testing::StartsWith("Unable to parse provided JSON content. "));
        }
    }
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

    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(deckId, 999, &metadata, 3, true), E_ABORT);
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV1_Native(deckId, 999, &v1), E_SLIDE_NOT_FOUND);
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV2_Native(deckId, 999, &v2), E_SLIDE_NOT_FOUND);
    EXPECT_EQ(out, kUntouched);
    for (const auto& slide : deck->slides().items())
        EXPECT_TRUE(slide->shapes().items().empty());
}

TEST_F(PlaceholderSlideNativesTest, ASecondLayoutInsertDrawsWhatTheDocumentHas) {
    struct Case {
        const char* json;
        const char* loggedTitle;
        std::size_t shapes;
    };
    const Case cases[] = {
        {kDocument, "New question?", 6},  // image, title, footer, info icon, corner, logo
        {R"({"interactionType": "poll", "slideBackgroundColor": "#FFFFFF"})", "N/A", 2},
        {R"({"slideBackgroundColor": "#FFFFFF", "title": {"text": "T", "fontColor": "red"}})", "T", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        ClearLog();
        const PlaceholderSlideContentV2 content = ContentV2(c.json);
        const SlideInsertionPosition position{"256"};
        char* out = nullptr;
        ASSERT_EQ(SidebarBridge_InsertPlaceholderSlideV2_Native(deckId, &content, &metadata, &position, &out),
                  S_OK);
        ppt::Slide* added = deck->slides().At(2);
        EXPECT_STREQ(out, std::to_string(added->slideId()).c_str());
        std::free(out);
        EXPECT_EQ(added->shapes().items().size(), c.shapes);
        EXPECT_EQ(added->tags().Get("TAVIT_TYPE"), "poll");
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
    const auto& effects = slide->timeLine().mainSequence().items();
    ASSERT_TRUE(effects.empty());

    const TavitSlideMetadata changed{nullptr, nullptr, nullptr, "true", "[1,2,3]"};
    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(deckId, std::stoi(slideId), &changed, 4, false),
              S_OK);
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(slide->tags().Get("TAVIT_KEEP_POLL_ACTIVE"), "true");
    EXPECT_EQ(slide->tags().Get("TAVIT_TIMELINE"), "[1,2,3]");
    EXPECT_EQ(slide->tags().Get("TAVIT_TYPE"), "poll");

    EXPECT_EQ(SidebarBridge_UpdatePlaceholderSlide_Native(deckId, std::stoi(slideId), &changed, 4, true),
              S_OK);
    ASSERT_EQ(effects.size(), 3u);
    for (const auto& effect : effects)
        EXPECT_EQ(effect->shape().tags().Get("TAVIT_ELEMENT"), "title");
}

TEST_F(PlaceholderSlideNativesTest, AFirstLayoutContentUpdateChangesTitleAndPicture) {
    std::string slideId;
    ASSERT_EQ(InsertV1("", &slideId), S_OK);
    ppt::Slide* slide = deck->slides().FindBySlideId(std::stoi(slideId));
    const std::string path = File("new.png");
    const PlaceholderSlideContentUpdateV1 update{"Changed", 7, "quiz", path.c_str()};
    ASSERT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV1_Native(deckId, std::stoi(slideId), &update),
              S_OK);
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
    for (const char* picture : {"image.png", "image.svg"}) {
        SCOPED_TRACE(picture);
        NewDeck(1);
        PlaceholderSlideContentV1 content = ContentV1();
        const std::string original = File(picture);
        content.interactionImagePath = original.c_str();
        const SlideInsertionPosition position{""};
        char* out = nullptr;
        ASSERT_EQ(SidebarBridge_InsertPlaceholderSlideV1_Native(deckId, &content, &metadata, &position, &out),
                  S_OK);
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
        const ppt::Bounds titleBox = title->bounds();

        const std::string path = File("new.png");
        const PlaceholderSlideContentUpdateV2 update{false, true, true, path.c_str(), kDocument};
        ASSERT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV2_Native(deckId, slideId, &update), S_OK);

        EXPECT_EQ(title->text(), "New question?");
        EXPECT_EQ(title->bounds().left, titleBox.left) << "the title keeps its first-layout box";
        EXPECT_EQ(title->bounds().width, titleBox.width);
        EXPECT_EQ(slide->shapes().items().size(), 6u) << "no second title, no second picture";
        ppt::Shape* updated = nullptr;
        for (const auto& shape : slide->shapes().items())
            if (shape->tags().Get("TAVIT_ELEMENT") == "interaction_image")
                updated = shape.get();
        ASSERT_NE(updated, nullptr);
        EXPECT_EQ(updated->tags().Get("INTERACTION_TYPE"), "quiz");
        if (std::string(picture) == "image.png") {
            EXPECT_EQ(updated, oldImage.get());
            EXPECT_EQ(updated->fill().state().pictureFile, path);
            EXPECT_EQ(updated->bounds().left, 91.2f);
        } else {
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
    const PlaceholderSlideContentUpdateV2 update{false, false, false, nullptr, kDocument};
    ASSERT_EQ(SidebarBridge_UpdatePlaceholderSlideContentV2_Native(deckId, std::stoi(slideId), &update),
              S_OK);
    EXPECT_EQ(slide->background().fill().state().foreColor, background);
    for (const auto& shape : slide->shapes().items())
        EXPECT_NE(shape->text(), "New question?");
    EXPECT_THAT(
        Log("native_code"),
        Contains(HasSubstr("SidebarBridge_UpdatePlaceholderSlideContentV2_Native slide id: " + slideId)));
}

}  // namespace
}  // namespace tavit::native::testing
