#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "NativeFixture.h"
#include "tavit/native/objects/CPlaceholderSlideTags.h"
#include "tavit/native/objects/PowerPointObjects.h"

namespace tavit::native::testing {
namespace {

using ::testing::ElementsAre;

// The wrapper classes against the stand-in, which decodes every argument by PowerPoint's parameter
// position: a wrapper passing its arguments in the wrong order fails here.
class PowerPointObjectsTest : public NativeTest {
  protected:
    // The base fixture comes first here and last in TearDown, so the references taken in between
    // are already dropped when the base class tears down.
    void SetUp() override {
        NativeTest::SetUp();
        app = ppt::Make<ppt::Application>();
        deck = app->presentations().Add("/Users/p/Deck.pptx");
        slide = deck->slides().Append();
        // One file per test process: the cases run in parallel processes.
        picture =
            std::filesystem::temp_directory_path() / ("tavit-objects-" + std::to_string(::getpid()) + ".png");
        // An empty file is enough: the picture tests compare its path and bounds, not image
        // content.
        std::FILE* f = std::fopen(picture.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // References are released from the slide up to the application, and all before the base
    // TearDown. One kept longer would still be alive when the base fixture finishes.
    void TearDown() override {
        std::filesystem::remove(picture);
        slide.reset();
        deck.reset();
        app.reset();
        NativeTest::TearDown();
    }
    CSlide Slide() const { return CSlide(slide->unknown()); }
    // Dereferences the result unchecked, so call it only while the slide hands out its shapes.
    CShapes Shapes() const { return *Slide().Shapes(); }

    ppt::Ref<ppt::Application> app;
    ppt::Ref<ppt::Presentation> deck;
    ppt::Ref<ppt::Slide> slide;
    std::filesystem::path picture;
};

// Walks one tag through missing, empty, set and deleted. IsPlaceholderSlide follows the same rule
// as Item: an empty TAVIT_TYPE does not make a placeholder slide.
TEST_F(PowerPointObjectsTest, TagItemReadsEmptyAsAbsentAndThrowsOnErrors) {
    CTags tags = Slide().Tags();
    EXPECT_EQ(tags.Item("TAVIT_TYPE"), std::nullopt);
    EXPECT_FALSE(Slide().IsPlaceholderSlide());
    ASSERT_FALSE(tags.Add("TAVIT_TYPE", "").IsError());
    EXPECT_EQ(tags.Item("TAVIT_TYPE"), std::nullopt) << "an empty tag reads as absent";
    EXPECT_FALSE(Slide().IsPlaceholderSlide());
    ASSERT_FALSE(tags.Add("TAVIT_TYPE", "TavitPoll").IsError());
    EXPECT_EQ(tags.Item("TAVIT_TYPE"), "TavitPoll");
    EXPECT_TRUE(Slide().IsPlaceholderSlide());
    EXPECT_EQ(slide->tags().Get("TAVIT_TYPE"), "TavitPoll");
    ASSERT_FALSE(tags.Delete("TAVIT_TYPE").IsError());
    EXPECT_EQ(slide->tags().Get("TAVIT_TYPE"), std::nullopt);

    // A failing call must not look like an absent tag. E_FAIL is 0x80004005, the HR in the
    // expected message, and 10 is the number of VT_ERROR.
    slide->tags().InjectFault("Item", ppt::Fault::Fails(E_FAIL));
    try {
        tags.Item("TAVIT_TYPE");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Tag item 'TAVIT_TYPE' returned error value: <VT: ERROR(10), HR: 0x80004005>.");
    }
    // ElementsAre accepts exactly one line, so the error is logged once and the earlier reads of
    // an absent tag logged nothing here.
    EXPECT_THAT(Log("application"),
                ElementsAre("Tag item 'TAVIT_TYPE' returned error value: <VT: ERROR(10), HR: 0x80004005>."));
    // The fixture's leak check shows the name's BSTR was freed on the way out.
}

TEST_F(PowerPointObjectsTest, SlideIdOptionalAndRequired) {
    EXPECT_EQ(Slide().SlideID(), slide->slideId());
    EXPECT_EQ(Slide().UnsafeSlideID(), slide->slideId());
    // The text "256" looks like a number but is not converted: the optional getter gives nullopt
    // and the required one throws.
    slide->InjectFault("SlideID", ppt::Fault::ReturnText(u"256"));
    EXPECT_EQ(Slide().SlideID(), std::nullopt);
    EXPECT_THROW(Slide().UnsafeSlideID(), std::runtime_error);
}

TEST_F(PowerPointObjectsTest, ShapesAreAddedWithTheirArgumentsInPlace) {
    const CShapes shapes = Shapes();
    // Four different numbers are used so that any two swapped arguments show up in the bounds
    // below.
    auto rect = shapes.AddShape(msoShapeRoundedRectangle, 10, 20, 300, 40);
    ASSERT_TRUE(rect);
    auto* added = slide->shapes().items().back().get();
    EXPECT_EQ(added->autoShapeType(), msoShapeRoundedRectangle);
    EXPECT_EQ(added->bounds().left, 10);
    EXPECT_EQ(added->bounds().top, 20);
    EXPECT_EQ(added->bounds().width, 300);
    EXPECT_EQ(added->bounds().height, 40);
    EXPECT_EQ(rect->Left(), 10.0f);
    EXPECT_EQ(rect->Width(), 300.0f);

    // The two flags sit between the path and the position. Left 5 and height 80 check both ends of
    // the four numbers that follow them.
    auto image = shapes.AddPicture(picture.string(), false, true, 5, 6, 70, 80);
    ASSERT_TRUE(image);
    auto* placed = slide->shapes().items().back().get();
    EXPECT_EQ(placed->pictureFile(), picture.string());
    EXPECT_EQ(placed->bounds().left, 5);
    EXPECT_EQ(placed->bounds().height, 80);
    EXPECT_EQ(shapes.Count(), 2);
}

TEST_F(PowerPointObjectsTest, AddPictureFreesItsPathWhenTheCallThrows) {
    // The call itself succeeds but returns a text where a shape object is expected, so the
    // exception arises after the path has already been passed.
    slide->shapes().InjectFault("AddPicture", ppt::Fault::ReturnText(u"not a shape"));
    EXPECT_THROW(Shapes().AddPicture(picture.string(), false, true, 0, 0, 10, 10), std::runtime_error);
    // The fixture's leak check: both the path BSTR and the unexpected text result were freed.
}

TEST_F(PowerPointObjectsTest, AddEffectPassesFiveArgumentsTheLastThreeMissing) {
    const CShapes shapes = Shapes();
    auto rect = shapes.AddShape(msoShapeRectangle, 0, 0, 10, 10);
    ASSERT_TRUE(rect);
    const CSequence sequence = Slide().TimeLine().MainSequence();
    auto effect = sequence.AddEffect(*rect, msoAnimEffectAppear);
    ASSERT_TRUE(effect);
    EXPECT_EQ(sequence.Count(), 1);

    const auto calls = static_cast<ppt::DispatchObject*>(sequence.dispatch())->CallsTo("AddEffect");
    ASSERT_EQ(calls.size(), 1u);
    const auto& args = calls[0].args;
    ASSERT_EQ(args.size(), 5u);
    // COM passes arguments last first. AddEffect(Shape, EffectId, Level, Trigger, Index) therefore
    // has Index, Trigger and Level at 0 to 2, the effect at 3 and the shape at 4. An omitted
    // optional argument is a VT_ERROR holding DISP_E_PARAMNOTFOUND.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(args[i].vt, VT_ERROR);
        EXPECT_EQ(args[i].AsLong(), DISP_E_PARAMNOTFOUND);
    }
    EXPECT_EQ(args[3].vt, VT_I4);
    EXPECT_EQ(args[3].AsLong(), msoAnimEffectAppear);
    EXPECT_EQ(args[4].vt, VT_DISPATCH);
    EXPECT_TRUE(effect->Delete().vt != VT_ERROR);
    EXPECT_EQ(sequence.Count(), 0);
}

TEST_F(PowerPointObjectsTest, ExecuteMsoReportsSuccessEvenWhenRefused) {
    auto commandBars = CPowerPointApplication(app->unknown()).CommandBars();
    ASSERT_TRUE(commandBars);
    EXPECT_EQ(commandBars->ExecuteMso(CCommandBars::MsoSlideShowFromCurrent), S_OK);
    EXPECT_EQ(app->slideShowWindows().items().size(), 1u);
    // The first show is ended so that a window found after the second call could only come from
    // that call.
    app->EndSlideShowsOf(deck.get());
    app->commandBars().SetEnabled("SlideShowFromCurrent", false);
    // S_OK comes back although the disabled command opened no window, so a caller cannot learn
    // from this result whether a show started.
    EXPECT_EQ(commandBars->ExecuteMso(CCommandBars::MsoSlideShowFromCurrent), S_OK);
    EXPECT_TRUE(app->slideShowWindows().items().empty());
}

TEST_F(PowerPointObjectsTest, OpenPresentationGoesThroughPresentationsOpen) {
    app->RegisterFile("/Users/p/Other.pptx");
    const CPowerPointApplication application(app->unknown());
    auto opened = application.OpenPresentation("/Users/p/Other.pptx");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->FullName(), "/Users/p/Other.pptx");
    EXPECT_EQ(app->presentations().CallsTo("Open").size(), 1u);
    EXPECT_FALSE(application.OpenPresentation("/Users/p/Missing.pptx"));
    // The fixture's leak check shows the path VARIANTs were cleared.
}

TEST_F(PowerPointObjectsTest, IndexedMembersTakeTheirIndexesInPowerPointsOrder) {
    // Slides.Add(Index, Layout)
    const CSlides slides = CPresentation(deck->unknown()).Slides();
    // Inserting at position 1 pushes the fixture's slide to position 2, which the lookup by its
    // unchanged id confirms below.
    auto added = slides.Add(1, ppLayoutBlank);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->SlideIndex(), 1);
    EXPECT_EQ(slides.Count(), 2);
    EXPECT_EQ(slides.FindBySlideID(slide->slideId())->SlideIndex(), 2);

    // Table.Cell(Row, Column)
    auto tableShape = slide->shapes().AddTable(2, 3, {0, 0, 300, 100});
    // With 2 rows and 3 columns, swapped indexes would ask for row 3, which does not exist. The
    // table is the slide's only shape so far, hence Item(1).
    tableShape->table()->CellShape(1, 3).SetText("row 1, column 3");
    auto table = Shapes().Item(1)->Table();
    ASSERT_TRUE(table);
    auto cell = table->Cell(1, 3);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->Shape()->TextFrame().TextRange().Text(), "row 1, column 3");
    EXPECT_EQ(table->Rows()->Count(), 2);
    EXPECT_EQ(table->Columns()->Count(), 3);

    // Adjustments.Item(Index) = value
    auto rounded = Shapes().AddShape(msoShapeRoundedRectangle, 0, 0, 100, 50);
    ASSERT_TRUE(rounded);
    rounded->Adjustments()->Item(1, 0.25f);
    EXPECT_EQ(slide->shapes().items().back()->adjustments()->values().at(0), 0.25f);

    // TextRange.Characters(Start, Length)
    auto box = Shapes().AddShape(msoShapeRectangle, 0, 0, 100, 50);
    const CTextRange text = box->TextFrame().TextRange();
    text.Text("Join at tavit.app");
    // "Join at " is 8 characters long, so start 9 with length 9 covers characters 9 to 17. In the
    // zero-based formats that is 8 to 16, and 7 is the space that must stay unbold.
    const CTextRange link = text.Characters(9, 9);
    EXPECT_EQ(link.Text(), "tavit.app");
    link.Font().Bold(true);
    const auto& body = slide->shapes().items().back()->textBody();
    EXPECT_FALSE(body.formats[7].bold);
    EXPECT_TRUE(body.formats[8].bold);
    EXPECT_TRUE(body.formats[16].bold);
}

TEST_F(PowerPointObjectsTest, CharactersReportsAMissingRange) {
    auto box = Shapes().AddShape(msoShapeRectangle, 0, 0, 100, 50);
    const CTextRange text = box->TextFrame().TextRange();
    auto* range = static_cast<ppt::DispatchObject*>(text.dispatch());
    // The fault is put on the very object the wrapper holds. A null range must throw at once
    // rather than come back as a wrapper around nothing.
    range->InjectFault("Characters", ppt::Fault::ReturnNullDispatch());
    EXPECT_THROW(text.Characters(1, 2), std::runtime_error);
}

TEST_F(PowerPointObjectsTest, FormattingPutsTheirValues) {
    auto box = Shapes().AddShape(msoShapeRectangle, 0, 0, 100, 50);
    ASSERT_TRUE(box);
    box->Fill().ForeColor().RGB(0x0000FF);
    Discard(box->Fill().Solid());
    box->Line().Visible(false);
    box->Rotation(12.5f);
    const CTextFrame frame = box->TextFrame();
    frame.MarginLeft(1);
    frame.VerticalAnchor(msoAnchorBottom);
    const CTextRange text = frame.TextRange();
    text.Text("Quiz");
    text.Font().Size(32);
    text.Font().Color().RGB(0x00FF00);
    text.ParagraphFormat().Alignment(ppAlignRight);
    // The address belongs to the mouse-click action. ppMouseClick is 1, so it is read back from
    // slot 0 of the hyperlinks.
    text.ActionSettings().Item(ppMouseClick)->Hyperlink()->Address("https://tavit.app");

    auto* shape = slide->shapes().items().back().get();
    EXPECT_EQ(box->Fill().ForeColor().RGB(), 0x0000FF);
    EXPECT_EQ(box->Fill().Type(), msoFillSolid);
    EXPECT_EQ(box->Rotation(), 12.5f);
    EXPECT_EQ(shape->textBody().marginLeft, 1.0f);
    EXPECT_EQ(shape->textBody().verticalAnchor, msoAnchorBottom);
    EXPECT_EQ(shape->textBody().formats[0].size, 32.0f);
    EXPECT_EQ(shape->textBody().formats[0].color, 0x00FF00);
    EXPECT_EQ(shape->textBody().formats[0].alignment, ppAlignRight);
    EXPECT_EQ(shape->textBody().formats[0].hyperlinks[0], u"https://tavit.app");
}

}  // namespace
}  // namespace tavit::native::testing
