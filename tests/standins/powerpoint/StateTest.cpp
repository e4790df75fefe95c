// What callers write through Automation stays in the model and reads back, through Automation and
// through the model's accessors; references and BSTRs come back to their start.
#include <gtest/gtest.h>

#include "AutomationCall.h"

namespace tavit::standins::powerpoint::testing {
namespace {

// Writes everything through Automation first, then compares the model's fields, then reads some of
// it back through Automation. A value lost on the way in therefore fails in the middle part, one
// lost on the way out only in the last.
TEST_F(ModelTest, ShapeFormattingAndTextRoundTrip) {
    auto app = Make<Application>();
    auto slide = app->presentations().Add("/decks/State.pptx")->slides().Append();
    // The numbers after the type are left, top, width and height.
    Outcome added = Method(slide->shapes().dispatch(), u"AddShape",
                           {I4(msoShapeRectangle), R4(40), R4(30), R4(500), R4(80)});
    ASSERT_EQ(added.hr, S_OK);
    IDispatch* shape = added.object();

    Outcome fill = Get(shape, u"Fill");
    EXPECT_EQ(Method(fill.object(), u"Solid").hr, S_OK);
    // The red part is the lowest byte of an RGB value here, so 0x0000FF is pure red.
    EXPECT_EQ(Put(Get(fill.object(), u"ForeColor").object(), u"RGB", I4(0x0000FF)).hr, S_OK);
    EXPECT_EQ(Put(Get(shape, u"Line").object(), u"Visible", Bool(false)).hr, S_OK);
    // Angles wrap at a full turn: 405 - 360 = 45, which the model is asked for below.
    EXPECT_EQ(Put(shape, u"Rotation", R4(405.0f)).hr, S_OK);
    // Added in lower case and looked up below in upper case: the case of a tag's name does not
    // matter, while its value keeps its own.
    EXPECT_EQ(Method(Get(shape, u"Tags").object(), u"Add", {Str(u"tavit_element"), Str(u"footer")}).hr, S_OK);

    Outcome frame = Get(shape, u"TextFrame");
    EXPECT_EQ(Put(frame.object(), u"MarginLeft", R4(25)).hr, S_OK);
    EXPECT_EQ(Put(frame.object(), u"VerticalAnchor", I4(msoAnchorTop)).hr, S_OK);
    Outcome range = Get(frame.object(), u"TextRange");
    // Ten UTF-16 units: the sign is 1, the space 2, "Join" 3 to 6, a space 7 and "now" 8 to 10.
    // Characters counts from 1 as here, the formats vector below from 0.
    EXPECT_EQ(Put(range.object(), u"Text", Str(u"\u24D8 Join now")).hr, S_OK);
    EXPECT_EQ(Put(Get(range.object(), u"ParagraphFormat").object(), u"Alignment", I4(ppAlignLeft)).hr, S_OK);
    // The size of the whole range comes before that of the single sign; the other way round, 20
    // would overwrite the sign's 22.
    EXPECT_EQ(Put(Get(range.object(), u"Font").object(), u"Size", R4(20)).hr, S_OK);
    {
        // The part ranges and their fonts are released at the end of this block, so what is read
        // afterwards must have been stored in the shape's text and not in these objects.
        Outcome sign = Method(range.object(), u"Characters", {I4(1), I4(1)});
        Outcome font = Get(sign.object(), u"Font");
        EXPECT_EQ(Put(font.object(), u"Size", R4(22)).hr, S_OK);
        EXPECT_EQ(Put(font.object(), u"Bold", Bool(true)).hr, S_OK);
        // Four characters from the third, "Join", which are formats[2] to formats[5].
        Outcome word = Method(range.object(), u"Characters", {I4(3), I4(4)});
        Outcome click = Method(Get(word.object(), u"ActionSettings").object(), u"Item", {I4(ppMouseClick)});
        EXPECT_EQ(
            Put(Get(click.object(), u"Hyperlink").object(), u"Address", Str(u"https://example.test/join")).hr,
            S_OK);
    }
    // Written through TextFrame2, while margin and anchor went through TextFrame: both end up in
    // the one TextBody checked below.
    EXPECT_EQ(Put(Get(shape, u"TextFrame2").object(), u"AutoSize", I4(msoAutoSizeTextToFitShape)).hr, S_OK);

    // The model's own view.
    Shape& model = *slide->shapes().items().back();
    EXPECT_EQ(model.fill().state().type, msoFillSolid);
    EXPECT_EQ(model.fill().state().foreColor, 0x0000FF);
    EXPECT_FALSE(model.line().state().visible);
    EXPECT_FLOAT_EQ(model.rotation(), 45.0f);
    EXPECT_EQ(model.tags().Get("TAVIT_ELEMENT"), std::optional<std::string>("footer"));
    EXPECT_EQ(model.text(), "\u24D8 Join now");
    const TextBody& body = model.textBody();
    EXPECT_EQ(body.marginLeft, 25.0f);
    EXPECT_EQ(body.verticalAnchor, msoAnchorTop);
    EXPECT_EQ(body.autoSize, msoAutoSizeTextToFitShape);
    // One format for each UTF-16 unit of the text. The check stops the test on another size, since
    // the lines after it index up to 9.
    ASSERT_EQ(body.formats.size(), 10u);
    EXPECT_EQ(body.formats[0].size, 22.0f);
    EXPECT_TRUE(body.formats[0].bold);
    // The space after the sign keeps the size given to the whole range and is not bold.
    EXPECT_EQ(body.formats[1].size, 20.0f);
    EXPECT_FALSE(body.formats[1].bold);
    EXPECT_EQ(body.formats[2].hyperlinks[0], u"https://example.test/join");
    EXPECT_EQ(body.formats[6].hyperlinks[0], u"") << "the link covers the word only";
    // The alignment was set on the whole range, so the last character has it too.
    EXPECT_EQ(body.formats[9].alignment, ppAlignLeft);

    // And read back through Automation.
    EXPECT_EQ(Get(Path(shape, {u"Fill", u"ForeColor"}).object(), u"RGB").Long(), 0x0000FF);
    EXPECT_EQ(Get(Get(shape, u"Line").object(), u"Visible").Long(), msoFalse);
    // Only the first character is bold, so the whole range can answer neither true nor false.
    EXPECT_EQ(Get(Path(shape, {u"TextFrame", u"TextRange", u"Font"}).object(), u"Bold").Long(),
              msoTriStateMixed);
    EXPECT_EQ(Get(Path(shape, {u"TextFrame2", u"TextRange"}).object(), u"Text").Text(), u"\u24D8 Join now");
    EXPECT_EQ(Get(Get(shape, u"TextFrame2").object(), u"HasText").Long(), msoTrue);
    EXPECT_EQ(Get(shape, u"HasTextFrame").Long(), msoTrue);
}

TEST_F(ModelTest, SlidesGetUniqueIdsFromTwoHundredFiftySixAndRenumberOnDelete) {
    auto app = Make<Application>();
    auto presentation = app->presentations().Add("/decks/Slides.pptx");
    IDispatch* slides = presentation->slides().dispatch();
    // Gives the SlideIDs 256, 257 and 258 in this order.
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(Method(slides, u"Add", {I4(i), I4(ppLayoutText)}).hr, S_OK);
    // Inserted in front of the second slide.
    Outcome inserted = Method(slides, u"Add", {I4(2), I4(ppLayoutTitleOnly)});
    ASSERT_EQ(inserted.hr, S_OK);
    // The id comes from the order of creation and the index from the place in the deck, which is
    // now 256, 259, 257, 258.
    EXPECT_EQ(Get(inserted.object(), u"SlideID").Long(), 259);
    EXPECT_EQ(Get(inserted.object(), u"SlideIndex").Long(), 2);
    EXPECT_EQ(Get(Get(inserted.object(), u"Shapes").object(), u"Count").Long(), 1) << "the layout's title";

    Outcome second = Method(slides, u"FindBySlideID", {I4(257)});
    ASSERT_EQ(second.hr, S_OK);
    // The insertion pushed 257 from the second place to the third.
    EXPECT_EQ(Get(second.object(), u"SlideIndex").Long(), 3);
    EXPECT_EQ(Method(second.object(), u"Delete").hr, S_OK);
    EXPECT_EQ(Get(slides, u"Count").Long(), 3);
    // With 257 gone the order is 256, 259, 258, so 258 moves up from index 4 to 3.
    EXPECT_EQ(Get(Method(slides, u"FindBySlideID", {I4(258)}).object(), u"SlideIndex").Long(), 3);
    EXPECT_EQ(Method(slides, u"FindBySlideID", {I4(257)}).hr, DISP_E_EXCEPTION);
    EXPECT_EQ(Get(second.object(), u"SlideIndex").Long(), 0) << "a deleted slide is in no collection";
    // The deleted slide can still be called through the reference held here, but it cannot be
    // deleted again.
    EXPECT_EQ(Method(second.object(), u"Delete").hr, DISP_E_EXCEPTION);
    // Ids are never given twice.
    EXPECT_EQ(Get(Method(slides, u"Add", {I4(4), I4(ppLayoutBlank)}).object(), u"SlideID").Long(), 260);
}

// A slide's position and its lookup by SlideID follow every change of the deck's order, without a search of
// the deck for each: a move, an insertion at the front, a removal, a SlideID given twice (the first in order
// is found).
TEST_F(ModelTest, PositionsAndLookupsBySlideIdFollowEveryChangeOfTheOrder) {
    // The five slides start as 256 to 260. The order after each change can be followed from there.
    auto app = Make<Application>();
    Slides& slides = app->presentations().Add("/decks/Order.pptx")->slides();
    for (int i = 0; i < 5; ++i)
        slides.Append();
    // Compares every slide's own index, counted from 1, with its place in the vector, and looks it
    // up by its id. The lookup must return the same slide, which holds only while the ids are
    // unique, so this is not called once an id has been given twice.
    const auto expectInOrder = [&slides](const char* after) {
        SCOPED_TRACE(after);
        for (std::size_t i = 0; i < slides.items().size(); ++i) {
            Slide* slide = slides.items()[i].get();
            EXPECT_EQ(slide->SlideIndex(), static_cast<std::int32_t>(i + 1));
            EXPECT_EQ(slides.FindBySlideId(slide->slideId()), slide);
        }
    };
    expectInOrder("appended");
    // The order becomes 260, 256, 257, 258, 259: one slide moves to the front and the four others
    // shift by one.
    slides.MoveTo(slides.FindBySlideId(260), 1);
    expectInOrder("the last moved to the front");
    // The new slide gets 261, and all slides behind it shift again.
    slides.Insert(1, ppLayoutBlank);
    expectInOrder("one inserted at the front");
    Slide* removed = slides.FindBySlideId(257);
    // From here on the pointer is not used again; the lookup below goes by the id. What remains is
    // 261, 260, 256, 258, 259.
    slides.Remove(removed);
    expectInOrder("one removed");
    EXPECT_EQ(slides.FindBySlideId(257), nullptr);
    // Sets the counter back to an id still in use, so that the appended slide becomes a second 258
    // at the end.
    slides.SetNextSlideId(258);
    Slide* again = slides.Append().get();
    EXPECT_NE(slides.FindBySlideId(258), again) << "the first slide in order with the SlideID";
    // Removes the earlier 258. The lookup must then turn to the later one instead of finding
    // nothing.
    slides.Remove(slides.FindBySlideId(258));
    EXPECT_EQ(slides.FindBySlideId(258), again);
    // The order is now 261, 260, 256, 259, 258, so the appended slide is the fifth of five.
    EXPECT_EQ(again->SlideIndex(), static_cast<std::int32_t>(slides.items().size()));
}

// Builds the deck with the model's own methods and reads it only through Automation, as a caller
// from outside has to.
TEST_F(ModelTest, ReadingADeckAsTheTextExportDoes) {
    auto app = Make<Application>();
    auto slide = app->presentations().Add("/decks/Read.pptx")->slides().Insert(1, ppLayoutText);
    slide->shapes().items()[0]->SetText("Agenda");
    slide->SetNotesText("Say hello");
    slide->SetHidden(true);
    // A placeholder filled with a table stays a placeholder: what it holds is told by HasTable and
    // ContainedType.
    auto table = slide->shapes().AddPlaceholder(ppPlaceholderObject, Bounds{0, 0, 100, 100});
    // One row and two columns; cells are counted from 1, so this is the last cell.
    table->MakeTable(1, 2).CellShape(1, 2).SetText("b");
    auto art = slide->shapes().AddSmartArt(Bounds{0, 0, 100, 100});
    art->smartArt()->AddNode("first");
    // The second node has an empty text shape followed by a picture, so a reader finds something
    // in it only by going through the node's shapes.
    art->smartArt()->allNodes().Add().AddTextShape("");
    art->smartArt()->allNodes().items().back()->AddPicture("a cat");

    IDispatch* title = slide->shapes().items()[0]->dispatch();
    EXPECT_EQ(Get(title, u"Type").Long(), msoPlaceholder);
    EXPECT_EQ(Get(Get(title, u"PlaceholderFormat").object(), u"Type").Long(), ppPlaceholderTitle);
    EXPECT_EQ(Get(table->dispatch(), u"HasTable").Long(), msoTrue);
    // The table's text belongs to the shapes of its cells, and the shape around it has no text
    // frame.
    EXPECT_EQ(Get(table->dispatch(), u"HasTextFrame").Long(), msoFalse);
    EXPECT_EQ(Get(Get(table->dispatch(), u"PlaceholderFormat").object(), u"ContainedType").Long(), msoTable);
    Outcome tableObject = Get(table->dispatch(), u"Table");
    EXPECT_EQ(Get(Get(tableObject.object(), u"Columns").object(), u"Count").Long(), 2);
    Outcome cell = Method(tableObject.object(), u"Cell", {I4(1), I4(2)});
    EXPECT_EQ(Get(Path(cell.object(), {u"Shape", u"TextFrame", u"TextRange"}).object(), u"Text").Text(),
              u"b");

    Outcome nodes = Path(art->dispatch(), {u"SmartArt", u"AllNodes"});
    EXPECT_EQ(Get(nodes.object(), u"Count").Long(), 2);
    Outcome first = Method(nodes.object(), u"Item", {I4(1)});
    EXPECT_EQ(Get(Get(first.object(), u"TextFrame2").object(), u"HasText").Long(), msoTrue);
    Outcome second = Method(nodes.object(), u"Item", {I4(2)});
    Outcome nodeShapes = Get(second.object(), u"Shapes");
    EXPECT_EQ(Get(nodeShapes.object(), u"Count").Long(), 2);
    // The picture was added after the text shape, so it is the second item, and its description
    // comes back as the alternative text.
    EXPECT_EQ(Get(Method(nodeShapes.object(), u"Item", {I4(2)}).object(), u"AlternativeText").Text(),
              u"a cat");

    EXPECT_EQ(Get(Get(slide->dispatch(), u"SlideShowTransition").object(), u"Hidden").Long(), msoTrue);
    EXPECT_EQ(Get(slide->dispatch(), u"HasNotesPage").Long(), msoTrue);
    Outcome notesShapes = Path(slide->dispatch(), {u"NotesPage", u"Shapes"});
    ASSERT_EQ(notesShapes.hr, S_OK);
    std::u16string notes;
    // Items count from 1. Shapes without a text frame are passed over, and the texts of the others
    // are joined, so any text on the notes page besides the notes would fail the comparison.
    for (int i = 1; i <= Get(notesShapes.object(), u"Count").Long(); ++i) {
        Outcome shape = Method(notesShapes.object(), u"Item", {I4(i)});
        if (Get(shape.object(), u"HasTextFrame").Long() == msoTrue)
            notes += Get(Path(shape.object(), {u"TextFrame", u"TextRange"}).object(), u"Text").Text();
    }
    EXPECT_EQ(notes, u"Say hello");
}

TEST_F(ModelTest, DeletingAShapeDropsItsAnimationsAndLeavesHeldRangesUsable) {
    // Declared outside the block, so that it outlives the application, the slide and the shape it
    // was taken from.
    Ref<TextRange> held;
    {
        auto app = Make<Application>();
        auto slide = app->presentations().Add("/decks/Delete.pptx")->slides().Append();
        auto title = slide->shapes().AddTextbox(Bounds{0, 0, 100, 20}, "Title");
        auto other = slide->shapes().AddTextbox(Bounds{0, 40, 100, 20}, "Other");
        Sequence& sequence = slide->timeLine().mainSequence();
        IDispatch* seq = sequence.dispatch();
        // Two effects for the title and one for the other shape: deleting the title must take away
        // both of its own and leave one of the three.
        for (int i = 0; i < 2; ++i) {
            Outcome effect =
                Method(seq, u"AddEffect", {Disp(title->dispatch()), I4(75), Missing(), Missing(), Missing()});
            EXPECT_EQ(Put(Get(effect.object(), u"Timing").object(), u"Duration", R4(0.05f)).hr, S_OK);
        }
        Method(seq, u"AddEffect", {Disp(other->dispatch()), I4(10), Missing(), Missing(), Missing()});
        EXPECT_FLOAT_EQ(sequence.items()[0]->timing().duration(), 0.05f);
        // Takes a reference of its own on the range; a plain pointer would not keep it alive past
        // the shape.
        held = Ref<TextRange>::Retain(&title->textFrame().textRange());

        EXPECT_EQ(Method(title->dispatch(), u"Delete").hr, S_OK);
        EXPECT_EQ(Get(seq, u"Count").Long(), 1);
        EXPECT_EQ(slide->shapes().items().size(), 1u);
        // A shape of another slide is refused.
        auto stranger =
            app->presentations().items()[0]->slides().Append()->shapes().AddTextbox(Bounds{}, "x");
        // This call leaves out the optional arguments altogether, where those above pass them as
        // missing.
        EXPECT_EQ(Method(seq, u"AddEffect", {Disp(stranger->dispatch()), I4(75)}).hr, DISP_E_EXCEPTION);
        Outcome effect = Method(seq, u"Item", {I4(1)});
        // The one effect left is that of the other shape. Deleting it works once; the second call
        // on the same held object is refused.
        EXPECT_EQ(Method(effect.object(), u"Delete").hr, S_OK);
        EXPECT_EQ(Method(effect.object(), u"Delete").hr, DISP_E_EXCEPTION);
    }
    // The model is gone; the range still reads its text.
    EXPECT_EQ(Get(held->dispatch(), u"Text").Text(), u"Title");
}

TEST_F(ModelTest, OpenFindsRegisteredFilesAndWindowsShowSlides) {
    auto app = Make<Application>();
    // The callback gives the file its content, two slides, which are there once Open has returned.
    app->RegisterFile("/decks/Known.pptx", [](Presentation& p) {
        p.slides().Append();
        p.slides().Append();
    });
    IDispatch* presentations = app->presentations().dispatch();
    // A path that was not registered is refused and opens nothing, as the count of 1 further down
    // confirms.
    EXPECT_EQ(Method(presentations, u"Open", {Str(u"/decks/Unknown.pptx")}).hr, DISP_E_EXCEPTION);
    Outcome opened = Method(presentations, u"Open", {Str(u"/decks/Known.pptx")});
    ASSERT_EQ(opened.hr, S_OK);
    EXPECT_EQ(Get(opened.object(), u"Name").Text(), u"Known.pptx");
    EXPECT_EQ(Method(presentations, u"Open", {Str(u"/decks/Known.pptx")}).object(), opened.object())
        << "an open file is not opened twice";
    EXPECT_EQ(Get(presentations, u"Count").Long(), 1);

    Outcome active = Get(app->dispatch(), u"ActiveWindow");
    ASSERT_EQ(active.hr, S_OK);
    EXPECT_EQ(Get(active.object(), u"Caption").Text(), u"Known.pptx");
    Outcome view = Get(active.object(), u"View");
    // A new window starts on the first slide.
    EXPECT_EQ(Get(Get(view.object(), u"Slide").object(), u"SlideID").Long(), 256);
    EXPECT_EQ(Method(view.object(), u"GotoSlide", {I4(2)}).hr, S_OK);
    EXPECT_EQ(Get(Get(view.object(), u"Slide").object(), u"SlideID").Long(), 257);
    // The file has two slides, so index 3 is out of range.
    EXPECT_EQ(Method(view.object(), u"GotoSlide", {I4(3)}).hr, DISP_E_EXCEPTION);

    Presentation& p = *app->presentations().items()[0];
    // A second window on the same presentation adds to its Windows but not to the open
    // presentations.
    p.AddWindow();
    Outcome windows = Get(opened.object(), u"Windows");
    EXPECT_EQ(Get(windows.object(), u"Count").Long(), 2);

    // Takes both windows along, so neither an active window nor an active presentation is left.
    app->presentations().Remove(&p);
    EXPECT_EQ(Get(app->dispatch(), u"ActiveWindow").hr, DISP_E_EXCEPTION);
    EXPECT_EQ(Get(app->dispatch(), u"ActivePresentation").hr, DISP_E_EXCEPTION);
    EXPECT_EQ(Get(view.object(), u"Slide").hr, DISP_E_EXCEPTION)
        << "the closed presentation's view shows nothing";
}

}  // namespace
}  // namespace tavit::standins::powerpoint::testing
