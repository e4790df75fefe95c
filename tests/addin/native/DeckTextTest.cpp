#include <gmock/gmock.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "NativeFixture.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/DeckTextNatives.h"
#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/native/exports/PresentationDataNatives.h"
#include "tavit/native/objects/CShape.h"
#include "tavit/native/slides/PresentationAiModelData.h"

namespace tavit::native::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Shapes share this one box and the expected JSON holds no positions, so the order of content
// objects can come only from the order in which shapes are added.
constexpr ppt::Bounds kBox{10, 10, 200, 100};

// A connected add-in over a stand-in PowerPoint with one registered, empty deck.
class DeckTextTest : public NativeTest {
  protected:
    // The application must be connected before the deck is opened. A failed ASSERT here makes the
    // framework skip the test body, while TearDown still runs.
    void SetUp() override {
        NativeTest::SetUp();
        app = ppt::Make<ppt::Application>();
        deck = app->presentations().Add("/Users/p/Q3 Review.pptx");
        HostInfoResult info{};
        ASSERT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), S_OK);
        // A successful connection hands these three strings to the caller, who frees them; the
        // tests don't need their content.
        std::free(info.name);
        std::free(info.version);
        std::free(info.build);
        ASSERT_EQ(Bridge_OnPresentationOpenNative(deck->unknown(), &id), S_OK);
        // Drops the lines written by connecting and opening, so that a test sees only what its own
        // calls log.
        ClearLog();
    }
    void TearDown() override {
        // The flag false selects the behaviour in which the close event itself removes the
        // registration. With true the deck would stay registered and the size check below would
        // fail.
        EXPECT_EQ(Bridge_OnPresentationCloseNative(deck->unknown(), false), S_OK);
        EXPECT_EQ(g_documents.size(), 0u);
        Bridge_OnDisconnectionNative();
        deck.reset();
        app.reset();
        NativeTest::TearDown();
    }

    // A slide without a notes page unless the test gives it one.
    ppt::Slide& AddSlide() {
        // A newly appended slide comes with a notes page, whose empty body would be exported as a
        // line feed. Taking the page away gives empty presenterNotes, which keeps the expected
        // texts of the other tests simple.
        ppt::Slide& slide = *deck->slides().Append();
        slide.SetHasNotesPage(false);
        return slide;
    }

    // The document of one call; unless a test's faults are for one call alone, also read slide by slide as
    // the bridge reads a long deck (each slide by its SlideID, then joined), which gives the same text.
    std::string Export(bool alsoSlideBySlide = true) {
        char* json = nullptr;
        EXPECT_EQ(VeVezovBridge_GetPresentationAiModelData_Native(id, &json), S_OK);
        // A std::string must not be built from a null pointer. The marker text lets the caller's
        // comparison fail with a readable message instead of a crash.
        if (!json)
            return "<no json>";
        std::string text(json);
        std::free(json);
        if (alsoSlideBySlide) {
            // A difference is reported here, but the caller still gets the text of the single
            // call, so both ways of reading are checked against the expected document.
            EXPECT_EQ(ExportSlideBySlide(), text);
        }
        return text;
    }
    // Walks the three-step protocol: fetch the slide ids, ask for one JSON object per id, then
    // join the objects into the document. The order of the ids gives the order of the slides.
    std::string ExportSlideBySlide() {
        int32_t* ids = nullptr;
        int64_t count = 0;
        EXPECT_EQ(SidebarBridge_GetSlideIds_Native(id, &ids, &count), S_OK);
        std::vector<std::string> objects;
        // Because ids starts as null and count as 0, an id call that fails without writing its
        // outputs leaves this loop empty and the later free harmless.
        for (int64_t i = 0; i < count; ++i) {
            char* object = nullptr;
            EXPECT_EQ(VeVezovBridge_GetSlideAiModelData_Native(id, ids[i], &object), S_OK);
            // A slide that yields no object is left out of the join; the failed expectation above
            // has already recorded it.
            if (object)
                objects.emplace_back(object);
            std::free(object);
        }
        std::free(ids);
        // The pointers are gathered only once the objects are complete: a growing vector moves its
        // strings, and a short string keeps its characters inside itself, so pointers taken
        // earlier could dangle. For an empty deck the count is 0 and data() may be null, which the
        // join has to accept.
        std::vector<const char*> texts;
        for (const std::string& object : objects)
            texts.push_back(object.c_str());
        char* json = nullptr;
        EXPECT_EQ(VeVezovBridge_JoinPresentationAiModelData_Native(id, texts.data(),
                                                                   static_cast<int64_t>(texts.size()), &json),
                  S_OK);
        if (!json)
            return "<no json>";
        std::string text(json);
        std::free(json);
        return text;
    }

    // The document of a deck whose only slide is the given slide object.
    static std::string Document(const std::string& slide) {
        // Expects a complete slide object with its braces and adds no comma, so a test with
        // several slides spells out the whole document itself.
        return R"({"platform":"powerpoint","presentationTitle":"Q3 Review.pptx","slides":[)" + slide +
               R"(],"version":1})";
    }

    // Both references are held for the whole test, and TearDown drops the deck before the
    // application.
    ppt::Ref<ppt::Application> app;
    ppt::Ref<ppt::Presentation> deck;
    // Written by the open call in SetUp; the exports under test find the deck by it.
    std::uint64_t id = 0;
};

// The title is the last part of the path given in SetUp, extension included. A deck without slides
// still has its slides key, as an empty array.
TEST_F(DeckTextTest, EmptyDeckGivesTheFourKeysOnOneLineAndLogsTheDocument) {
    const std::string expected =
        R"({"platform":"powerpoint","presentationTitle":"Q3 Review.pptx","slides":[],"version":1})";
    EXPECT_EQ(Export(), expected);
    EXPECT_THAT(Log("application"), Contains("Content of the presentation as json: " + expected));
}

TEST_F(DeckTextTest, TitleTextsAreWrittenAsUtf8WithOnlyJsonEscapes) {
    struct Case {
        std::u16string name;
        std::string written;
    };
    const Case cases[] = {
        {u"", R"("")"},
        {u"Café Übersicht 日本 😀", "\"Café Übersicht 日本 😀\""},
        {u"Q3/Q4 <draft> & 'final'", R"("Q3/Q4 <draft> & 'final'")"},
        {u"line\nbreak\ttab\r\"quoted\" back\\slash", R"("line\nbreak\ttab\r\"quoted\" back\\slash")"},
        {u"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
    };
    for (const Case& c : cases) {
        // The fault has no limit on its uses, because Export reads the title once for the single
        // call and again for the join.
        deck->InjectFault("Name", ppt::Fault::ReturnText(c.name));
        EXPECT_EQ(Export(), R"({"platform":"powerpoint","presentationTitle":)" + c.written +
                                R"(,"slides":[],"version":1})")
            << ppt::ToU8(c.name);
    }
    // A name that comes back as an empty VARIANT instead of a string gives an empty title; it does
    // not fail the export.
    VARIANT empty{};
    empty.vt = VT_EMPTY;
    deck->InjectFault("Name", ppt::Fault::ReturnValue(empty));
    EXPECT_THAT(Export(), HasSubstr(R"("presentationTitle":"",)"));
}

TEST_F(DeckTextTest, EveryShapeGivesOneContentObjectInShapeOrder) {
    ppt::Slide& slide = AddSlide();
    ppt::Shapes& shapes = slide.shapes();
    // The line feed inside the title must come out as an escape, since the document stays on one
    // line. The body placeholder below has no text and still gives an object.
    shapes.AddPlaceholder(ppt::ppPlaceholderTitle, kBox, "Sales\nby region");
    shapes.AddPlaceholder(ppt::ppPlaceholderBody, kBox, "");
    shapes.AddTextbox(kBox, "Note");
    // The text of a picture is its alternative text. The chart has none and still gives an object
    // with empty text, and the svg picture is typed Graphic rather than Image.
    shapes.AddPicture("/tmp/chart.png", kBox);
    shapes.AddPicture("/tmp/logo.png", kBox)->SetAlternativeText("Company logo");
    shapes.AddPicture("/tmp/icon.svg", kBox);
    // Cells are read row by row, with a tab after each cell, the last one included, and a line
    // feed after each row. The cells a, b, c, d therefore give "a\tb\t\nc\td\t\n".
    ppt::Table& table = *shapes.AddTable(2, 2, kBox)->table();
    table.CellShape(1, 1).SetText("a");
    table.CellShape(1, 2).SetText("b");
    table.CellShape(2, 1).SetText("c");
    table.CellShape(2, 2).SetText("d");

    EXPECT_EQ(Export(),
              Document(R"({"content":[)"
                       R"({"text":"Sales\nby region","type":"Title"},)"
                       R"({"text":"","type":"Body"},)"
                       R"({"text":"Note","type":"Text box"},)"
                       R"({"text":"","type":"Image"},)"
                       R"({"text":"Company logo","type":"Image"},)"
                       R"({"text":"","type":"Graphic"},)"
                       R"({"text":"a\tb\t\nc\td\t\n","type":"Table"}],)"
                       R"("id":"256","isPlaceholderSlide":false,"isSkipped":false,"presenterNotes":""})"));
}

TEST_F(DeckTextTest, ObjectPlaceholderIsNamedAfterWhatItHolds) {
    ppt::Shapes& shapes = AddSlide().shapes();
    // The placeholder is turned into a table of 2 rows and 3 columns, so it is exported as Table
    // and its cells are read like those of a plain table.
    ppt::Table& table = shapes.AddPlaceholder(ppt::ppPlaceholderObject, kBox)->MakeTable(2, 3);
    // Cell numbers start at 1, and empty cells keep their tab. Row 1 is "Region" and three tabs;
    // row 2 is two tabs, "12 %" and one more tab.
    table.CellShape(1, 1).SetText("Region");
    table.CellShape(2, 3).SetText("12 %");
    shapes.AddPlaceholder(ppt::ppPlaceholderObject, kBox, "Bullet");  // holds text: an AutoShape
    shapes.AddPlaceholder(42, kBox, "Odd");                           // a type no table names

    EXPECT_EQ(Export(),
              Document(R"({"content":[)"
                       R"({"text":"Region\t\t\t\n\t\t12 %\t\n","type":"Table"},)"
                       R"({"text":"Bullet","type":"AutoShape"},)"
                       R"({"text":"Odd","type":"Unknown"}],)"
                       R"("id":"256","isPlaceholderSlide":false,"isSkipped":false,"presenterNotes":""})"));
}

// The nodes take the place of the graphic in the content array, which the text boxes before and
// after it make visible.
TEST_F(DeckTextTest, SmartArtGivesOneObjectPerReadableNodeAndNoneOfItsOwn) {
    ppt::Shapes& shapes = AddSlide().shapes();
    shapes.AddTextbox(kBox, "Before");
    ppt::Ref<ppt::Shape> graphic = shapes.AddSmartArt(kBox);
    ppt::SmartArt& smartArt = *graphic->smartArt();
    smartArt.AddNode("Plan");
    smartArt.AddNode("Build");
    smartArt.AddNode("Ship");
    // A picture node consists of exactly two shapes, an empty text shape and a picture. It is
    // exported as an Image whose text is the alternative text of the picture.
    ppt::SmartArtNode& picture = smartArt.allNodes().Add();
    picture.AddTextShape("");
    picture.AddPicture("Rocket");
    ppt::SmartArtNode& unnamedPicture = smartArt.allNodes().Add();  // no alternative text: nothing
    unnamedPicture.AddTextShape("");
    unnamedPicture.AddPicture("");
    ppt::SmartArtNode& threeShapes = smartArt.allNodes().Add();  // not a picture node: nothing
    threeShapes.AddTextShape("");
    threeShapes.AddPicture("Left");
    threeShapes.AddPicture("Right");
    shapes.AddTextbox(kBox, "After");

    EXPECT_EQ(Export(),
              Document(R"({"content":[)"
                       R"({"text":"Before","type":"Text box"},)"
                       R"({"text":"Plan","type":"AutoShape"},)"
                       R"({"text":"Build","type":"AutoShape"},)"
                       R"({"text":"Ship","type":"AutoShape"},)"
                       R"({"text":"Rocket","type":"Image"},)"
                       R"({"text":"After","type":"Text box"}],)"
                       R"("id":"256","isPlaceholderSlide":false,"isSkipped":false,"presenterNotes":""})"));
}

TEST_F(DeckTextTest, SlideFactsNotesAndSlidesInOrder) {
    // Hidden is exported as isSkipped. This slide gets id 256, and the following ones count up to
    // 259.
    AddSlide().SetHidden(true);
    ppt::Slide& placeholder = AddSlide();
    // This tag is what turns isPlaceholderSlide to true; the slide is otherwise the same as an
    // empty one.
    placeholder.tags().Set("TAVIT_TYPE", "TavitPoll");
    // Appended directly and not through AddSlide, because this slide needs its notes page.
    ppt::Slide& withNotes = *deck->slides().Append();
    // The export adds a line feed after the notes body: these two lines end in "\n", and the empty
    // body of the last slide gives "\n" alone. Only a slide without a notes page gives an empty
    // string.
    withNotes.SetNotesText("Speak slowly\nthen ask");
    deck->slides().Append();  // a notes page with an empty notes body

    EXPECT_EQ(Export(),
              R"({"platform":"powerpoint","presentationTitle":"Q3 Review.pptx","slides":[)"
              R"({"content":[],"id":"256","isPlaceholderSlide":false,"isSkipped":true,"presenterNotes":""},)"
              R"({"content":[],"id":"257","isPlaceholderSlide":true,"isSkipped":false,"presenterNotes":""},)"
              R"({"content":[],"id":"258","isPlaceholderSlide":false,"isSkipped":false,)"
              R"("presenterNotes":"Speak slowly\nthen ask\n"},)"
              R"({"content":[],"id":"259","isPlaceholderSlide":false,"isSkipped":false,)"
              R"("presenterNotes":"\n"}],"version":1})");
}

TEST_F(DeckTextTest, ObjectsPowerPointDoesNotHandOutAreSkippedOrDefaulted) {
    AddSlide().shapes().AddTextbox(kBox, "First");
    ppt::Slide& second = AddSlide();
    second.shapes().AddTextbox(kBox, "Gone");
    second.shapes().AddTextbox(kBox, "Kept");
    // The first slide, the second slide's first shape and its transition are not handed out; its id has
    // no value.
    ppt::Fault once = ppt::Fault::ReturnNullDispatch();
    // One use per object: the first Item call on the slides and the first on the second slide's
    // shapes give null, and later calls work again. Without the limit nothing would be left to
    // export.
    once.times = 1;
    deck->slides().InjectFault("Item", once);
    second.shapes().InjectFault("Item", once);
    // Without a transition object the slide counts as not skipped.
    second.InjectFault("SlideShowTransition", ppt::Fault::ReturnNullDispatch());
    VARIANT empty{};
    empty.vt = VT_EMPTY;
    // The id reads as an empty VARIANT, which is exported as "0" while the slide itself is kept.
    second.InjectFault("SlideID", ppt::Fault::ReturnValue(empty));

    // Read only once, since the first read uses up the one-time faults and a second would find
    // both slides and both shapes.
    EXPECT_EQ(Export(false),
              Document(R"({"content":[{"text":"Kept","type":"Text box"}],)"
                       R"("id":"0","isPlaceholderSlide":false,"isSkipped":false,"presenterNotes":""})"));
}

TEST_F(DeckTextTest, ExportRefusesBadArgumentsAndUnknownPresentations) {
    EXPECT_EQ(VeVezovBridge_GetPresentationAiModelData_Native(id, nullptr), E_INVALIDARG);
    char* json = nullptr;
    // An id that is not registered and the id 0 give the same code here, whereas the slide index
    // lookup refuses 0 as a bad argument.
    EXPECT_EQ(VeVezovBridge_GetPresentationAiModelData_Native(id + 1, &json), E_PRESENTATION_NOT_FOUND);
    EXPECT_EQ(VeVezovBridge_GetPresentationAiModelData_Native(0, &json), E_PRESENTATION_NOT_FOUND);
    // No refused call has written the output, so there is nothing to free.
    EXPECT_EQ(json, nullptr);
    // Read slide by slide.
    AddSlide();
    const char* object = "{}";
    EXPECT_EQ(VeVezovBridge_GetSlideAiModelData_Native(id, 256, nullptr), E_INVALIDARG);
    EXPECT_EQ(VeVezovBridge_GetSlideAiModelData_Native(id + 1, 256, &json), E_PRESENTATION_NOT_FOUND);
    // The deck is known but holds no slide with this id, which has a code of its own.
    EXPECT_EQ(VeVezovBridge_GetSlideAiModelData_Native(id, 999, &json), E_SLIDE_NOT_FOUND);
    EXPECT_EQ(VeVezovBridge_JoinPresentationAiModelData_Native(id, &object, 1, nullptr), E_INVALIDARG);
    // A null array is refused when the count says that it has elements, and so is a negative
    // count.
    EXPECT_EQ(VeVezovBridge_JoinPresentationAiModelData_Native(id, nullptr, 1, &json), E_INVALIDARG);
    EXPECT_EQ(VeVezovBridge_JoinPresentationAiModelData_Native(id, &object, -1, &json), E_INVALIDARG);
    EXPECT_EQ(VeVezovBridge_JoinPresentationAiModelData_Native(id + 1, &object, 1, &json),
              E_PRESENTATION_NOT_FOUND);
    EXPECT_EQ(json, nullptr);
}

// Stand-in faults that break a wrapper's precondition (a required object missing, a value of the wrong type,
// a text that cannot be converted) fail the export without a crash, a leak or a half-written result.
TEST_F(DeckTextTest, FaultsInsideTheExportBecomeAFailureResult) {
    struct Case {
        const char* what;
        // Gets a fresh slide and the text box on it; a case puts its fault on whichever of the two
        // it needs.
        std::function<void(ppt::Slide&, ppt::Shape&)> inject;
    };
    const Case cases[] = {
        {"shape type raises",
         [](ppt::Slide&, ppt::Shape& s) {
             s.InjectFault("Type", ppt::Fault::RaiseException(E_FAIL, u"Shape", u"Broken shape"));
         }},
        // A shape whose type says nothing of its text (here an auto shape) is asked for its text frame.
        {"has-text-frame is text",
         [](ppt::Slide&, ppt::Shape& s) {
             s.InjectFault("Type", ppt::Fault::ReturnValue([] {
                               VARIANT v{};
                               v.vt = VT_I4;
                               v.lVal = 1;
                               return v;
                           }()));
             // The property should answer with a boolean, and a text in its place is an error
             // rather than being taken as true.
             s.InjectFault("HasTextFrame", ppt::Fault::ReturnText(u"yes"));
         }},
        {"no placeholder format",
         [](ppt::Slide&, ppt::Shape& s) {
             // The text box claims the type whose handling goes on to the placeholder format,
             // which a text box does not have.
             s.InjectFault("Type", ppt::Fault::ReturnValue([] {
                               VARIANT v{};
                               v.vt = VT_I4;
                               v.lVal = 14;
                               return v;
                           }()));
         }},
        {"no shapes", [](ppt::Slide& slide,
                         ppt::Shape&) { slide.InjectFault("Shapes", ppt::Fault::ReturnNullDispatch()); }},
        {"unpaired surrogate",
         [](ppt::Slide&, ppt::Shape& s) {
             // The space ends the hex escape, so the first half of a surrogate pair stands alone
             // and has no UTF-8 form.
             s.textFrame().textRange().InjectFault("Text", ppt::Fault::ReturnText(u"bad \xD800 text"));
         }},
        {"tags fail",
         [](ppt::Slide& slide, ppt::Shape&) { slide.InjectFault("Tags", ppt::Fault::Fails(E_UNEXPECTED)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works on its own slide, which is removed at the end of the pass, so its faults
        // go with it and can't affect the next case.
        ppt::Slide& slide = AddSlide();
        ppt::Shape& shape = *slide.shapes().AddTextbox(kBox, "Text");
        c.inject(slide, shape);
        ClearLog();
        char* json = nullptr;
        // The code is E_FAIL whatever the cause, also for the tags that fail with E_UNEXPECTED.
        // The native is called directly because Export expects S_OK.
        EXPECT_EQ(VeVezovBridge_GetPresentationAiModelData_Native(id, &json), E_FAIL);
        EXPECT_EQ(json, nullptr);
        EXPECT_THAT(
            Log("native_code"),
            Contains(HasSubstr("VeVezovBridge_GetPresentationAiModelData_Native failed with an exception")));
        deck->slides().Remove(&slide);
    }
    // The same deck exports normally afterwards, so the failures left nothing behind in the
    // bridge.
    EXPECT_EQ(Export(),
              R"({"platform":"powerpoint","presentationTitle":"Q3 Review.pptx","slides":[],"version":1})");
}

TEST_F(DeckTextTest, SlideIndexIsThePositionOfTheSlideWithThatIdText) {
    for (int i = 0; i < 4; ++i)
        AddSlide();
    deck->slides().Remove(deck->slides().At(1));  // ids 257, 258, 259 at positions 1, 2, 3
    struct Case {
        const char* text;
        HRESULT hr;
        std::int32_t index;
    };
    // The text has to equal the decimal id exactly. " 259" and "0259" are not accepted as the
    // number 259, a suffix after the id is not cut off, and 256 belongs to the removed slide.
    const Case cases[] = {
        {"259", S_OK, 3},
        {"257", S_OK, 1},
        {"256", E_SLIDE_NOT_FOUND, -7},
        {"256@123", E_SLIDE_NOT_FOUND, -7},
        {"259@1700000000", E_SLIDE_NOT_FOUND, -7},
        {" 259", E_SLIDE_NOT_FOUND, -7},
        {"0259", E_SLIDE_NOT_FOUND, -7},
        {"", E_SLIDE_NOT_FOUND, -7},
    };
    for (const Case& c : cases) {
        // No slide can have position -7, so finding it afterwards proves that a failed lookup did
        // not write the output.
        std::int32_t index = -7;
        // The native takes the address of a text pointer, so the const field of the case is copied
        // to a local variable first.
        const char* text = c.text;
        EXPECT_EQ(VeVezovBridge_GetSlideIndexFromSlideId_Native(id, &text, &index), c.hr) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
}

TEST_F(DeckTextTest, SlideIndexRefusesBadArgumentsAndUnknownPresentations) {
    AddSlide();
    const char* text = "256";
    const char* nullText = nullptr;
    std::int32_t index = -7;
    EXPECT_EQ(VeVezovBridge_GetSlideIndexFromSlideId_Native(0, &text, &index), E_INVALIDARG);
    EXPECT_EQ(VeVezovBridge_GetSlideIndexFromSlideId_Native(id, &text, nullptr), E_INVALIDARG);
    EXPECT_EQ(VeVezovBridge_GetSlideIndexFromSlideId_Native(id, nullptr, &index), E_INVALIDARG);
    // Both levels are checked: the address of the text pointer, and the text pointer itself.
    EXPECT_EQ(VeVezovBridge_GetSlideIndexFromSlideId_Native(id, &nullText, &index), E_INVALIDARG);
    EXPECT_EQ(VeVezovBridge_GetSlideIndexFromSlideId_Native(id + 1, &text, &index), E_PRESENTATION_NOT_FOUND);
    EXPECT_EQ(index, -7);
    // A slide PowerPoint does not hand out is not found; the slide is looked up, the deck not walked.
    deck->slides().InjectFault("Item", ppt::Fault::ReturnNullDispatch());
    EXPECT_EQ(VeVezovBridge_GetSlideIndexFromSlideId_Native(id, &text, &index), S_OK);
    EXPECT_EQ(index, 1);
    // Set back to the marker, since the successful lookup above has written 1.
    index = -7;
    deck->slides().InjectFault("FindBySlideID", ppt::Fault::ReturnNullDispatch());
    EXPECT_EQ(VeVezovBridge_GetSlideIndexFromSlideId_Native(id, &text, &index), E_SLIDE_NOT_FOUND);
    EXPECT_EQ(index, -7);
}

}  // namespace
}  // namespace tavit::native::testing
