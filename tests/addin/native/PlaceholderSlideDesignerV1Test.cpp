// The first-layout placeholder slide designer over a stand-in slide: element boxes on both page shapes,
// title font sizes, styling, missing pictures, and the title and picture updates.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "NativeFixture.h"
#include "tavit/native/objects/CSlide.h"
#include "tavit/native/slides/CPlaceholderSlideDesignerV1.h"

namespace tavit::native::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The expected boxes are written to at most three decimals, so a computed edge may differ from
// them by rounding alone. A thousandth of a point absorbs that and still catches a real shift.
constexpr float kV1Tolerance = 1e-3f;

// Gives each test its own temporary folder with picture files and an empty 960 x 540 slide. Tests
// act through a designer built on Wrap() and then read the result from `slide`, which refers to
// the same slide.
class DesignerV1Test : public NativeTest {
  protected:
    void SetUp() override {
        NativeTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/designer1-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        files = folder;
        // The files hold plain text, not image data. The tests depend on the paths and on whether
        // the files exist, so no real picture is needed.
        for (const char* name : {"image.png", "new.png", "logo.png", "mibbo.png"})
            std::ofstream(files / name) << "picture";
        MakeSlide(960.0f, 540.0f);
    }
    // The slide goes before the master it was made from, and the base class cleans up last,
    // mirroring SetUp in reverse.
    void TearDown() override {
        slide.reset();
        master.reset();
        std::filesystem::remove_all(files);
        NativeTest::TearDown();
    }

    // The page size belongs to the master, so another page shape needs a new master as well as a
    // new slide. Shape pointers taken from the previous slide must not be used after this call
    // unless a Ref holds them.
    void MakeSlide(float width, float height) {
        slide.reset();
        master = ppt::Make<ppt::Master>(std::make_shared<ppt::SlideSize>(ppt::SlideSize{width, height}));
        slide = ppt::Make<ppt::Slide>(256, nullptr, master);
    }
    // Every element, in the order the insert native draws them.
    void DrawAll(const char* footer = "Join at tavit") {
        // The call order here fixes the order of Shapes(): logo, interaction image, title,
        // reminder, mibbo, footer. The table of boxes in the first test relies on it.
        const CPlaceholderSlideDesignerV1 designer(Wrap());
        designer.ResetSlideBackground();
        designer.InsertTavitLogo(File("logo.png"));
        designer.InsertInteractionImage("poll", File("image.png"), std::nullopt);
        // The 18 is the length of this text. It lies far below the length at which the title
        // starts to shrink, so the title is drawn at 36 points.
        designer.InsertTitle("What do you think?", 18);
        designer.InsertReminder("Open the app to vote");
        designer.InsertMibboImage(File("mibbo.png"));
        if (footer)
            designer.InsertFooter(footer);
    }
    // Lines that begin with "Call to " are dropped, so tests can compare the remaining lines
    // exactly, in order, even when a PowerPoint call was made to return null.
    std::vector<std::string> DesignerLog() const {
        std::vector<std::string> lines = Log("application");
        std::erase_if(lines, [](const std::string& line) { return line.starts_with("Call to "); });
        return lines;
    }
    CSlide Wrap() const { return CSlide(slide->unknown()); }
    std::string File(const char* name) const { return (files / name).string(); }
    const std::vector<ppt::Ref<ppt::Shape>>& Shapes() const { return slide->shapes().items(); }
    // Returns the first shape in collection order with this tag value, or null if there is none.
    // The pointer is borrowed: it stays usable only while the slide or a Ref keeps the shape.
    ppt::Shape* Tagged(const std::string& value) const {
        for (const auto& shape : Shapes())
            if (shape->tags().Get("TAVIT_ELEMENT") == value)
                return shape.get();
        return nullptr;
    }
    static void ExpectBounds(const ppt::Bounds& bounds, const RectangleF& expected) {
        EXPECT_NEAR(bounds.left, expected.left, kV1Tolerance);
        EXPECT_NEAR(bounds.top, expected.top, kV1Tolerance);
        EXPECT_NEAR(bounds.width, expected.width, kV1Tolerance);
        EXPECT_NEAR(bounds.height, expected.height, kV1Tolerance);
    }

    std::filesystem::path files;
    ppt::Ref<ppt::Master> master;
    ppt::Ref<ppt::Slide> slide;
};

// Horizontal places and sizes follow the page width: the logo's left edge is 0.32 of it, 307.2 of
// 960 and 230.4 of 720. The interaction image stays square and vertically centred, so its top
// moves as it shrinks: (540 - 182.4) / 2 = 178.8, but (540 - 136.8) / 2 = 201.6.
TEST_F(DesignerV1Test, EveryElementLiesInItsBoxOnWideAndOn4To3Pages) {
    struct Element {
        const char* tag;
        std::int32_t type;  // msoPicture, or the AutoShape type
        RectangleF wide;    // 960 x 540
        RectangleF square;  // 720 x 540
    };
    // Logo, reminder and mibbo share one centre line, at 69 points on the wide page: 48.6 + 20.4,
    // 33.9 + 35.1 and 45.483 + 23.517. On the 4:3 page the logo is lower in height, which moves
    // that line to 63.9 and the other two tops with it.
    const Element elements[] = {
        {"logo", ppt::msoPicture, {307.2f, 48.6f, 81.6f, 40.8f}, {230.4f, 48.6f, 61.2f, 30.6f}},
        {"interaction_image",
         ppt::msoPicture,
         {91.2f, 178.8f, 182.4f, 182.4f},
         {68.4f, 201.6f, 136.8f, 136.8f}},
        {"title", ppt::msoShapeRectangle, {307.2f, 202.5f, 576.0f, 135.0f}, {230.4f, 202.5f, 432.0f, 135.0f}},
        {"reminder",
         ppt::msoShapeRoundedRectangle,
         {495.0f, 33.9f, 435.0f, 70.2f},
         {375.0f, 28.8f, 315.0f, 70.2f}},
        {"mibbo",
         ppt::msoPicture,
         {852.445f, 45.483f, 47.034f, 47.034f},
         {612.445f, 40.383f, 47.034f, 47.034f}},
        {"footer", ppt::msoShapeRectangle, {307.2f, 475.0f, 576.0f, 40.8f}, {230.4f, 475.0f, 432.0f, 30.6f}},
    };
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "960 x 540" : "720 x 540");
        MakeSlide(wide ? 960.0f : 720.0f, 540.0f);
        DrawAll();
        // Must stop the test on a mismatch, because the loop below indexes Shapes() with the
        // table's index.
        ASSERT_EQ(Shapes().size(), std::size(elements));
        for (std::size_t i = 0; i < std::size(elements); ++i) {
            SCOPED_TRACE(elements[i].tag);
            ppt::Shape& shape = *Shapes()[i];
            EXPECT_EQ(shape.tags().Get("TAVIT_ELEMENT"), elements[i].tag);
            if (elements[i].type == ppt::msoPicture)
                EXPECT_EQ(shape.Type(), ppt::msoPicture);
            else
                EXPECT_EQ(shape.autoShapeType(), elements[i].type);
            ExpectBounds(shape.bounds(), wide ? elements[i].wide : elements[i].square);
        }
    }
    // The log is not cleared between the two pages, so this covers both drawings.
    EXPECT_THAT(DesignerLog(), IsEmpty());
}

// The table fits a loss of half a point for each character past 72, with halves rounded up: 75
// gives 36 - 1.5 = 34.5, hence 35, and 96 gives exactly 24. Lengths outside that span, negative
// ones and INT32_MAX included, stay at the limits.
TEST_F(DesignerV1Test, TitleFontSizeShrinksWithLengthBetween36And24) {
    struct Case {
        std::int32_t length;
        float size;
    };
    const Case cases[] = {{0, 36},  {72, 36}, {73, 36},  {74, 35},  {75, 35},       {80, 32},
                          {95, 25}, {96, 24}, {200, 24}, {-10, 36}, {INT32_MAX, 24}};
    for (const Case c : cases)
        EXPECT_EQ(CPlaceholderSlideDesignerV1::GetTitleFontSizeFromStrLen(c.length), c.size) << c.length;

    // The length the main code gives counts, not the text's own length.
    {
        const CPlaceholderSlideDesignerV1 designer(Wrap());
        // "Short" has 5 characters and would get 36 points by its own length. The given 80 yields
        // 36 - 4 = 32, which shows which of the two is used.
        designer.InsertTitle("Short", 80);
    }
    ASSERT_EQ(Shapes().size(), 1u);
    const ppt::TextBody& body = Shapes()[0]->textBody();
    EXPECT_EQ(Shapes()[0]->text(), "Short");
    // The formats are held per character, so the loop checks that the styling reaches the whole
    // text and not just its start.
    for (const ppt::CharFormat& format : body.formats) {
        EXPECT_EQ(format.size, 32.0f);
        EXPECT_TRUE(format.bold);
        EXPECT_EQ(format.color, 0x5B5B5B);
        EXPECT_EQ(format.alignment, ppt::ppAlignLeft);
    }
    EXPECT_FALSE(Shapes()[0]->fill().state().visible);
    EXPECT_EQ(Shapes()[0]->line().state().foreColor, -1);
}

TEST_F(DesignerV1Test, FooterStartsWithABoldInfoSignAndBackgroundIsWhite) {
    DrawAll("Join at tavit");
    EXPECT_FALSE(slide->followMasterBackground());
    EXPECT_FALSE(slide->displayMasterShapes());
    EXPECT_EQ(slide->background().fill().state().foreColor, 0xFFFFFF);

    ppt::Shape* footer = Tagged("footer");
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->text(), "\u24D8 Join at tavit");
    const ppt::TextBody& body = footer->textBody();
    // The designer puts the sign and a space before the text: 1 + 1 + 13 characters of "Join at
    // tavit" make 15.
    ASSERT_EQ(body.formats.size(), 15u);
    for (std::size_t i = 0; i < body.formats.size(); ++i) {
        SCOPED_TRACE(i);
        // Just the sign at index 0 is larger and bold; the space after it already has the style of
        // the text.
        EXPECT_EQ(body.formats[i].size, i == 0 ? 22.0f : 20.0f);
        EXPECT_EQ(body.formats[i].bold, i == 0);
        EXPECT_EQ(body.formats[i].color, 0x5B5B5B);
    }
    EXPECT_EQ(body.autoSize, ppt::msoAutoSizeTextToFitShape);
    EXPECT_EQ(footer->fill().state().foreColor, 0xFFFFFF);
    EXPECT_FALSE(footer->line().state().visible);

    ppt::Shape* reminder = Tagged("reminder");
    ASSERT_NE(reminder, nullptr);
    EXPECT_EQ(reminder->text(), "Open the app to vote");
    EXPECT_EQ(reminder->fill().state().foreColor, 0xF4F4F4);
    EXPECT_EQ(reminder->textBody().marginLeft, 25.0f);
    // The wide right margin keeps the text clear of the mibbo picture. The reminder ends at 495 +
    // 435 = 930, so its text ends at 840, left of the picture's edge at 852.445.
    EXPECT_EQ(reminder->textBody().marginRight, 90.0f);
    EXPECT_EQ(reminder->textBody().formats[0].size, 20.0f);
    EXPECT_EQ(reminder->textBody().autoSize, ppt::msoAutoSizeTextToFitShape);

    EXPECT_EQ(Tagged("interaction_image")->tags().Get("INTERACTION_TYPE"), "poll");
}

TEST_F(DesignerV1Test, WithoutFooterTextThereIsNoFooterShape) {
    DrawAll(nullptr);
    EXPECT_EQ(Shapes().size(), 5u);
    EXPECT_EQ(Tagged("footer"), nullptr);
}

// A missing picture file leaves out only its own element, with one line naming the path.
TEST_F(DesignerV1Test, AMissingPictureFileLeavesOutOnlyThatPicture) {
    // SetUp creates no file of this name, so the path is well formed but leads nowhere.
    const std::string missing = File("missing.png");
    {
        const CPlaceholderSlideDesignerV1 designer(Wrap());
        designer.InsertTavitLogo(missing);
        designer.InsertInteractionImage("poll", missing, std::nullopt);
        designer.InsertMibboImage(missing);
        // Drawn after the three failures to show that a skipped picture leaves the designer usable
        // for the next element.
        designer.InsertTitle("Still here", 10);
    }
    ASSERT_EQ(Shapes().size(), 1u);
    EXPECT_EQ(Shapes()[0]->text(), "Still here");
    EXPECT_THAT(DesignerLog(),
                ElementsAre("Tavit logo image file doesn't exist on the provided image path: " + missing,
                            "Interaction image file doesn't exist on the provided image path: " + missing,
                            "Mibbo image file doesn't exist on the provided image path: " + missing));
}

TEST_F(DesignerV1Test, APictureThatPowerPointDoesNotAddIsLogged) {
    // The picture files do exist here, so the designer gets past its file check and meets the null
    // result of AddPicture instead. That case has its own message, which names the function and
    // not the path.
    slide->shapes().InjectFault("AddPicture", ppt::Fault::ReturnNullDispatch());
    {
        const CPlaceholderSlideDesignerV1 designer(Wrap());
        designer.InsertTavitLogo(File("logo.png"));
        designer.InsertInteractionImage("poll", File("image.png"), std::nullopt);
        designer.InsertMibboImage(File("mibbo.png"));
    }
    slide->shapes().ClearFaults();
    EXPECT_THAT(Shapes(), IsEmpty());
    EXPECT_THAT(DesignerLog(), ElementsAre("Unable to add a picture in InsertTavitLogo function.",
                                           "Unable to add a picture in InsertInteractionImage function.",
                                           "Unable to add a picture in InsertMibboImage function."));
}

TEST_F(DesignerV1Test, UpdateTitleChangesTheTextAndKeepsTheFontSize) {
    DrawAll();
    ppt::Shape* title = Tagged("title");
    ASSERT_NE(title, nullptr);
    // A length of 150 would give 24 points for a newly drawn title, so an unchanged 36 below
    // proves that the update did not compute the size again.
    const std::string longTitle(150, 'x');
    {
        const CPlaceholderSlideDesignerV1 designer(Wrap());
        designer.UpdateTitle(longTitle, 150);
    }
    EXPECT_EQ(Shapes().size(), 6u);
    EXPECT_EQ(title->text(), longTitle);
    // The last character is checked because it lies beyond the end of the old 18-character text,
    // so the newly written part must have the old size too.
    EXPECT_EQ(title->textBody().formats.back().size, 36.0f);

    // Without a tagged title the update draws one, sized for its length.
    MakeSlide(960.0f, 540.0f);
    {
        const CPlaceholderSlideDesignerV1 designer(Wrap());
        designer.UpdateTitle(longTitle, 150);
    }
    ASSERT_EQ(Shapes().size(), 1u);
    EXPECT_EQ(Tagged("title")->textBody().formats[0].size, 24.0f);
}

TEST_F(DesignerV1Test, UpdateInteractionImageTakesTheMovedPlaceOfTheOldPicture) {
    DrawAll();
    // Held, so that the deleted shape can still be asked.
    const ppt::Ref<ppt::Shape> old = ppt::Ref<ppt::Shape>::Retain(Tagged("interaction_image"));
    ASSERT_NE(old.get(), nullptr);
    // These bounds differ from the layout's box in all four values, so the check below can tell a
    // kept place from a fresh default one.
    old->SetBounds({10.0f, 20.0f, 300.0f, 150.0f});  // moved and resized by the user
    ClearLog();
    {
        const CPlaceholderSlideDesignerV1 designer(Wrap());
        designer.UpdateInteractionImage("quiz", File("new.png"));
    }
    EXPECT_TRUE(old->deleted());
    ppt::Shape* image = Tagged("interaction_image");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pictureFile(), File("new.png"));
    EXPECT_EQ(image->tags().Get("INTERACTION_TYPE"), "quiz");
    ExpectBounds(image->bounds(), {10.0f, 20.0f, 300.0f, 150.0f});
    // One picture was deleted and one added, so the count is still six.
    EXPECT_EQ(Shapes().size(), 6u);
    EXPECT_THAT(DesignerLog(), ElementsAre("Deleting existing interaction image shape"));

    // A missing file changes nothing; a slide without picture gets one in the layout's box.
    ClearLog();
    {
        const CPlaceholderSlideDesignerV1 designer(Wrap());
        designer.UpdateInteractionImage("quiz", File("missing.png"));
    }
    // The file is checked before the old picture is deleted. In the other order a wrong path would
    // leave the slide without a picture.
    EXPECT_FALSE(image->deleted());
    EXPECT_THAT(DesignerLog(),
                ElementsAre("Interaction image file doesn't exist on the provided image path: " +
                            File("missing.png")));
    MakeSlide(960.0f, 540.0f);
    {
        const CPlaceholderSlideDesignerV1 designer(Wrap());
        designer.UpdateInteractionImage("quiz", File("new.png"));
    }
    ASSERT_EQ(Shapes().size(), 1u);
    ExpectBounds(Shapes()[0]->bounds(), {91.2f, 178.8f, 182.4f, 182.4f});
}

TEST_F(DesignerV1Test, TimelineStepsAnimateTheTaggedTitleAndSlideTagsAreWritten) {
    DrawAll();
    // The fourth value is null, which means that its tag is not written; the last lines of the
    // test check that TAVIT_KEEP_POLL_ACTIVE is absent.
    const TavitSlideMetadata metadata{"poll", "p-1", "q-1", nullptr, "3"};
    {
        const CPlaceholderSlideDesignerV1 designer(Wrap());
        designer.UpdateTimelineStepsForSlide(3);
        EXPECT_EQ(designer.SaveTavitDataToSlide(&metadata), S_OK);
        EXPECT_THROW(static_cast<void>(designer.SaveTavitDataToSlide(nullptr)), std::invalid_argument);
    }
    const auto& effects = slide->timeLine().mainSequence().items();
    // Three steps need two effects, since the first step is the slide as it appears and each later
    // one takes an effect.
    ASSERT_EQ(effects.size(), 2u);
    for (const auto& effect : effects) {
        EXPECT_EQ(&effect->shape(), Tagged("title"));
        EXPECT_FLOAT_EQ(effect->timing().duration(), 0.05f);
    }
    EXPECT_EQ(slide->tags().Get("TAVIT_TYPE"), "poll");
    EXPECT_EQ(slide->tags().Get("TAVIT_TIMELINE"), "3");
    EXPECT_EQ(slide->tags().Get("TAVIT_KEEP_POLL_ACTIVE"), std::nullopt);
}

}  // namespace
}  // namespace tavit::native::testing
