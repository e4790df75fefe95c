// The second-layout placeholder slide designer over a stand-in slide: drawing, finding elements again by
// tag and by place, updates, animation steps and slide tags.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "NativeFixture.h"
#include "tavit/native/objects/CSlide.h"
#include "tavit/native/slides/CPlaceholderSlideDesignerV2.h"
#include "tavit/native/slides/PlaceholderSlideSteps.h"

namespace tavit::native::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Expected places are rounded to three decimals, so comparisons leave room for a rounding error of
// up to half a thousandth of a point.
constexpr float kV2Tolerance = 1e-3f;

// Builds a bold 20-point text element. Leaving out the background gives an element without a value
// there, which footer and corner report differently from a value in the wrong format.
json::PlaceholderShape TextElement(std::string text, std::string fontColor,
                                   std::optional<std::string> background = std::nullopt) {
    json::PlaceholderShape shape;
    shape.text = std::move(text);
    shape.fontColor = std::move(fontColor);
    shape.backgroundColor = std::move(background);
    shape.fontSize = 20.0f;
    shape.fontBold = true;
    return shape;
}

// Each test starts with an empty 960 x 540 slide. Tests that need several fresh slides replace
// just `slide` and keep the master, since the page size stays the same.
class DesignerV2Test : public NativeTest {
  protected:
    void SetUp() override {
        NativeTest::SetUp();
        // mkdtemp changes this text in place, which is why it is an array of its own.
        char folder[] = "/tmp/designer2-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        files = folder;
        for (const char* name : {"image.png", "new.png", "icon.png", "logo.png"})
            std::ofstream(files / name) << "picture";
        master = ppt::Make<ppt::Master>(std::make_shared<ppt::SlideSize>(ppt::SlideSize{960.0f, 540.0f}));
        slide = ppt::Make<ppt::Slide>(256, nullptr, master);
    }
    void TearDown() override {
        slide.reset();
        master.reset();
        std::filesystem::remove_all(files);
        NativeTest::TearDown();
    }

    // The designer's own lines, without the wrapper's lines about null results.
    std::vector<std::string> DesignerLog() const {
        std::vector<std::string> lines = Log("application");
        std::erase_if(lines, [](const std::string& line) { return line.starts_with("Call to "); });
        return lines;
    }
    // The wrapper refers to the test's own slide, so what a designer changes can be read back
    // through `slide` directly.
    CSlide Wrap() const { return CSlide(slide->unknown()); }
    std::string File(const char* name) const { return (files / name).string(); }
    const std::vector<ppt::Ref<ppt::Shape>>& Shapes() const { return slide->shapes().items(); }
    // An untagged shape gives nullopt, which the tests keep apart from a tag with some other
    // value.
    std::optional<std::string> ElementTag(ppt::Shape& shape) const {
        return shape.tags().Get("TAVIT_ELEMENT");
    }
    // An untagged text rectangle where the layout puts an element, moved by `offset` points.
    ppt::Ref<ppt::Shape> AddUntagged(RectangleF box, float offset, std::int32_t autoShapeType = 1) {
        // The offset is added to both left and top while the size stays, so one number tests the
        // tolerance in both directions at once.
        return slide->shapes().AddAutoShape(
            autoShapeType, ppt::Bounds{box.left + offset, box.top + offset, box.width, box.height});
    }
    static void ExpectBounds(const ppt::Bounds& bounds, const RectangleF& expected) {
        EXPECT_NEAR(bounds.left, expected.left, kV2Tolerance);
        EXPECT_NEAR(bounds.top, expected.top, kV2Tolerance);
        EXPECT_NEAR(bounds.width, expected.width, kV2Tolerance);
        EXPECT_NEAR(bounds.height, expected.height, kV2Tolerance);
    }

    std::filesystem::path files;
    ppt::Ref<ppt::Master> master;
    ppt::Ref<ppt::Slide> slide;
};

TEST_F(DesignerV2Test, DrawsEveryElementAtItsPlaceOnA16To9Slide) {
    {
        const CPlaceholderSlideDesignerV2 designer(Wrap());
        designer.ResetSlideBackground("#102030");
        // An insert returns a positive number when the element was made and -1 when it was not;
        // the later tests rely on the same convention.
        EXPECT_GT(designer.InsertInteractionImage("poll", File("image.png"), std::nullopt), 0);
        EXPECT_GT(designer.InsertTitle(TextElement("Question?", "#FFFFFF")), 0);
        EXPECT_GT(designer.InsertFooter(TextElement("Join at x", "#000000", "#FF8000")), 0);
        EXPECT_GT(designer.InsertFooterInfoIcon(File("icon.png")), 0);
        EXPECT_GT(designer.InsertCorner(TextElement("LIVE", "#FFFFFF", "#00FF00")), 0);
        EXPECT_GT(designer.InsertTavitLogo(File("logo.png")), 0);
    }
    EXPECT_FALSE(slide->followMasterBackground());
    EXPECT_FALSE(slide->displayMasterShapes());
    // PowerPoint keeps red in the lowest byte, so the order of the bytes is reversed: #102030 has
    // red 10, green 20 and blue 30 and becomes 0x302010.
    EXPECT_EQ(slide->background().fill().state().foreColor, 0x00302010);

    struct Expected {
        const char* tag;  // null: not tagged
        std::int32_t type;
        RectangleF box;
    };
    // Places come from a 658 x 370 design. The title's left edge is 168 x 960 / 658 = 245.106 and
    // its top 54 x 540 / 370 = 78.811. The image uses the horizontal scale for both sides, 128 x
    // 960 / 658 = 186.748, and so stays square. Icon and logo are centred on the footer's middle
    // line at 499.135.
    const Expected expected[] = {
        {"interaction_image", ppt::msoAutoShape, {35.015f, 137.221f, 186.748f, 186.748f}},
        {"title", ppt::msoAutoShape, {245.106f, 78.811f, 668.207f, 303.568f}},
        {"footer", ppt::msoAutoShape, {0.0f, 458.270f, 960.0f, 81.730f}},
        {nullptr, ppt::msoPicture, {23.343f, 487.463f, 23.343f, 23.343f}},
        {"corner", ppt::msoAutoShape, {757.510f, 40.545f, 262.614f, 61.277f}},
        {nullptr, ppt::msoPicture, {846.201f, 484.545f, 87.538f, 29.179f}},
    };
    // Stops the test on a wrong count, since the shapes are read by index from here on.
    ASSERT_EQ(Shapes().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        ppt::Shape& shape = *Shapes()[i];
        EXPECT_EQ(shape.Type(), expected[i].type);
        // The icon and the logo must have no element tag at all, so a null entry is compared as
        // nullopt and not as an empty text.
        EXPECT_EQ(ElementTag(shape),
                  expected[i].tag ? std::optional<std::string>(expected[i].tag) : std::nullopt);
        ExpectBounds(shape.bounds(), expected[i].box);
    }

    ppt::Shape& image = *Shapes()[0];
    // The interaction image is a rectangle filled with a picture, not a picture shape. An update
    // can therefore swap the fill and keep the shape with its place.
    EXPECT_EQ(image.fill().state().pictureFile, File("image.png"));
    EXPECT_FALSE(image.line().state().visible);
    EXPECT_EQ(image.tags().Get("INTERACTION_TYPE"), "poll");

    ppt::Shape& title = *Shapes()[1];
    EXPECT_EQ(title.text(), "Question?");
    EXPECT_FALSE(title.fill().state().visible);
    EXPECT_EQ(title.textBody().formats[0].color, 0xFFFFFF);
    EXPECT_EQ(title.textBody().formats[0].alignment, ppt::ppAlignLeft);
    EXPECT_TRUE(title.textBody().formats[0].bold);
    EXPECT_EQ(title.textBody().formats[0].size, 20.0f);

    ppt::Shape& footer = *Shapes()[2];
    // Red and blue change places as for the background: #FF8000 becomes 0x0080FF.
    EXPECT_EQ(footer.fill().state().foreColor, 0x000080FF);
    // The left margin is 40 design units, 58.359 points. The info icon ends at 23.343 + 23.343 =
    // 46.686, so the footer text begins to the right of it.
    EXPECT_NEAR(footer.textBody().marginLeft, 960.0f / 658.0f * 40.0f, kV2Tolerance);
    EXPECT_NEAR(footer.textBody().marginTop, 540.0f / 370.0f * 14.0f, kV2Tolerance);
    EXPECT_EQ(footer.textBody().autoSize, ppt::msoAutoSizeTextToFitShape);

    ppt::Shape& corner = *Shapes()[4];
    EXPECT_EQ(corner.autoShapeType(), ppt::msoShapeTrapezoid);
    // The band crosses the top right corner of the page. Its centre lies 71.18 points from both
    // the top and the right edge, so turning it by 45 degrees makes it cut the corner evenly. Its
    // unrotated box reaches to 1020.124, past the page width of 960.
    EXPECT_EQ(corner.rotation(), 45.0f);
    EXPECT_EQ(corner.adjustments()->values().at(0), 1.0f);
    EXPECT_EQ(corner.textBody().verticalAnchor, ppt::msoAnchorTop);
    EXPECT_EQ(corner.fill().state().foreColor, 0x0000FF00);
    EXPECT_EQ(corner.text(), "LIVE");
}

// A colour that does not convert stops only its own element, with one error line.
TEST_F(DesignerV2Test, AnElementWithABadColourIsNotDrawnAndTheOthersAre) {
    struct Case {
        const char* element;
        json::PlaceholderShape shape;
        const char* message;
    };
    // Each case spoils a single value, so the message shows which check fired. The bad forms are
    // too few digits, an empty text, a colour name, letters that are not hex digits and a missing
    // number sign.
    const Case cases[] = {
        {"title", TextElement("T", "#1234"),
         "Unable to insert title. The hex title font color is in wrong format."},
        {"title", TextElement("T", ""),
         "Unable to insert title. The hex title font color is in wrong format."},
        {"footer", TextElement("F", "#FFFFFF"),
         "Unable to insert footer. The hex background color has no value."},
        {"footer", TextElement("F", "#FFFFFF", "red"),
         "Unable to insert footer. The hex background color is in wrong format."},
        {"footer", TextElement("F", "#GG0000", "#000000"),
         "Unable to insert footer. The hex font color is in wrong format."},
        {"corner", TextElement("C", "#FFFFFF"),
         "Unable to insert corner. The hex background color has no value."},
        {"corner", TextElement("C", "#FFFFFF", "#00000"),
         "Unable to insert corner. The hex background color is in wrong format."},
        {"corner", TextElement("C", "FFFFFF", "#000000"),
         "Unable to insert corner. The hex font color is in wrong format."},
    };
    // A title has no filled background, so this text is never converted. If it were, the good
    // title would fail in the cases meant for footer and corner.
    const json::PlaceholderShape goodTitle = TextElement("Title", "#FFFFFF", "not a colour: ignored");
    const json::PlaceholderShape goodBand = TextElement("Band", "#FFFFFF", "#000000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ClearLog();
        // Held as a string so that the comparisons below compare text and not pointers.
        const std::string element = c.element;
        const CPlaceholderSlideDesignerV2 designer(Wrap());
        // The slide is shared by all cases and gains two shapes in each, so the count is taken
        // relative to the start of the case.
        const std::size_t before = Shapes().size();
        // Both sides are truth values: the insert must fail exactly when this element is the one
        // under test, and must succeed otherwise.
        EXPECT_EQ(designer.InsertTitle(element == "title" ? c.shape : goodTitle) == -1, element == "title");
        EXPECT_EQ(designer.InsertFooter(element == "footer" ? c.shape : goodBand) == -1, element == "footer");
        EXPECT_EQ(designer.InsertCorner(element == "corner" ? c.shape : goodBand) == -1, element == "corner");
        EXPECT_EQ(Shapes().size(), before + 2);
        EXPECT_THAT(DesignerLog(), ElementsAre(c.message));
    }
}

TEST_F(DesignerV2Test, ATextRangeWithALinkBecomesAHyperlinkOnItsCharacters) {
    json::PlaceholderShape title = TextElement("Hello world", "#FFFFFF");
    // This range starts at character 0 and covers 5, so "Hello" gets the link. The next one starts
    // at 6 and covers "world". The space at index 5 belongs to neither and keeps the element's own
    // size without a link.
    title.textRanges.push_back({std::nullopt, std::nullopt, 5, "https://example.org/join", 0});
    title.textRanges.push_back({true, 30.0f, 5, std::nullopt, 6});
    {
        const CPlaceholderSlideDesignerV2 designer(Wrap());
        ASSERT_GT(designer.InsertTitle(title), 0);
    }
    const ppt::TextBody& body = Shapes()[0]->textBody();
    ASSERT_EQ(body.formats.size(), 11u);
    for (std::size_t i = 0; i < body.formats.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(body.formats[i].hyperlinks[0], i < 5 ? u"https://example.org/join" : u"");
        EXPECT_EQ(body.formats[i].size, i >= 6 ? 30.0f : 20.0f);
        // Ranges and whole text are applied in sequence, so a colour that a link might bring with
        // it does not survive.
        EXPECT_EQ(body.formats[i].color, 0xFFFFFF);  // the whole text's colour comes after the ranges
    }
}

TEST_F(DesignerV2Test, WhenPowerPointMakesNoShapeTheElementEndsSilently) {
    // Unlike a bad colour, a missing shape gives no line from the designer itself. The caller
    // learns of it from the -1 alone.
    slide->shapes().InjectFault("AddShape", ppt::Fault::ReturnNullDispatch());
    {
        const CPlaceholderSlideDesignerV2 designer(Wrap());
        EXPECT_EQ(designer.InsertTitle(TextElement("T", "#FFFFFF")), -1);
        EXPECT_EQ(designer.InsertInteractionImage("poll", File("image.png"), std::nullopt), -1);
    }
    slide->shapes().ClearFaults();
    EXPECT_THAT(Shapes(), IsEmpty());
    EXPECT_THAT(DesignerLog(), IsEmpty());
}

// A link that cannot be set ends the whole footer update: the footer keeps its old colour and later
// footers stay as they were.
TEST_F(DesignerV2Test, ALinkThatCannotBeSetEndsTheFooterUpdate) {
    struct Case {
        bool clickAction;  // false: no mouse-click action; true: an action without hyperlink
        const char* message;
    };
    // Setting a link takes two steps, first the click action and then its hyperlink. Each case
    // breaks one of them, and each has its own message.
    for (const Case c : {Case{false, "Unable to get mouse click action in placeholder footer."},
                         Case{true, "Unable to get hyperlink in placeholder footer."}}) {
        SCOPED_TRACE(c.message);
        slide = ppt::Make<ppt::Slide>(256, nullptr, master);
        ppt::Ref<ppt::Shape> first = slide->shapes().AddAutoShape(1, ppt::Bounds{0, 0, 10, 10});
        ppt::Ref<ppt::Shape> second = slide->shapes().AddAutoShape(1, ppt::Bounds{0, 20, 10, 10});
        // Tagged by hand, because the designer updates footers by tag and this test needs two of
        // them in a known order.
        for (const auto& footer : {first, second}) {
            footer->tags().Set("TAVIT_ELEMENT", "footer");
            footer->SetText("old");
        }
        // The characters of the first footer's text offer a click action without hyperlink, or none.
        auto setting = ppt::Make<ppt::DispatchObject>("ActionSetting");
        // The action exists but answers null for its hyperlink, which is what the second case
        // needs.
        setting->AddProperty("Hyperlink",
                             [](const ppt::Invocation& call) { return call.ReturnDispatch(nullptr); });
        auto settings = ppt::Make<ppt::DispatchObject>("ActionSettings");
        // The lambdas capture by reference, so `c` and the objects they use must live until the
        // update is over. They do, as they belong to the same pass of the loop.
        settings->AddMethod("Item", [&](const ppt::Invocation& call) {
            return call.ReturnDispatch(c.clickAction ? setting->dispatch() : nullptr);
        });
        auto characters = ppt::Make<ppt::DispatchObject>("TextRange");
        characters->AddProperty("ActionSettings", [&](const ppt::Invocation& call) {
            return call.ReturnDispatch(settings->dispatch());
        });
        // The variant carries just the pointer; `characters` holds the object for the rest of this
        // pass.
        VARIANT range{};
        range.vt = VT_DISPATCH;
        range.pdispVal = characters->dispatch();
        ppt::TextRange& text = first->textFrame().textRange();
        // The fault sits on the first footer's text range alone. The second footer could take its
        // link, so its old text shows that the update never got to it.
        text.InjectFault("Characters", ppt::Fault::ReturnValue(range));

        json::PlaceholderShape footer = TextElement("Join now", "#00FF00", "#000000");
        footer.textRanges.push_back({std::nullopt, std::nullopt, 4, "https://example.org", 0});
        ClearLog();
        {
            const CPlaceholderSlideDesignerV2 designer(Wrap());
            designer.UpdateFooter(footer);
        }
        text.ClearFaults();
        EXPECT_THAT(DesignerLog(), ElementsAre(c.message));
        // The text is written before the links and the whole text's colour after them. The failure
        // falls in between, which leaves the new text with the old colour.
        EXPECT_EQ(first->text(), "Join now");
        EXPECT_NE(first->textBody().formats[0].color, 0x00FF00);
        EXPECT_EQ(second->text(), "old");
    }
}

TEST_F(DesignerV2Test, UpdateFindsAnUntaggedTitleOnlyWithinTheTolerance) {
    const DesignScaler scaler(658, 370, 960.0f, 540.0f);
    const RectangleF box = PlaceholderLayoutV2::Bounds(scaler, PlaceholderLayoutV2::kTitle);
    // The two scales differ slightly: 4 x 960 / 658 = 5.836 and 4 x 540 / 370 = 5.838. The larger
    // one serves both directions, so this is the limit to test.
    const float tolerance = std::max(scaler.ScaleHorizontally(4), scaler.ScaleVertically(4));  // 5.838 points
    struct Case {
        float offset;
        bool found;
    };
    // The first three offsets lie a hundredth of a point inside or outside the limit, with one of
    // them negative to show that the distance counts and not its sign.
    for (const Case c : {Case{tolerance - 0.01f, true}, Case{-tolerance + 0.01f, true},
                         Case{tolerance + 0.01f, false}, Case{7.0f, false}}) {
        SCOPED_TRACE(c.offset);
        slide = ppt::Make<ppt::Slide>(256, nullptr, master);
        ppt::Ref<ppt::Shape> legacy = AddUntagged(box, c.offset);
        legacy->SetText("Old title");
        {
            const CPlaceholderSlideDesignerV2 designer(Wrap());
            designer.UpdateTitle(TextElement("New title", "#FFFFFF"));
        }
        if (c.found) {
            ASSERT_EQ(Shapes().size(), 1u);
            // A title found by its place gets the tag during the update, so that the next update
            // can find it by tag even after it has been moved.
            EXPECT_EQ(ElementTag(*legacy), "title");
            EXPECT_EQ(legacy->text(), "New title");
            EXPECT_EQ(legacy->bounds().left, box.left + c.offset);  // an update never moves a shape
        } else {
            // A rectangle too far away is not taken for the title. The update draws a new one and
            // leaves the other shape's text and tags alone.
            ASSERT_EQ(Shapes().size(), 2u);
            EXPECT_EQ(ElementTag(*legacy), std::nullopt);
            EXPECT_EQ(legacy->text(), "Old title");
            EXPECT_EQ(ElementTag(*Shapes()[1]), "title");
            EXPECT_EQ(Shapes()[1]->text(), "New title");
        }
    }
}

TEST_F(DesignerV2Test, AnUntaggedCornerCountsWhenRotatedWithinOneDegree) {
    const DesignScaler scaler(658, 370, 960.0f, 540.0f);
    // The corner has its own bounds function, which needs the slide width besides the scaler
    // because its place is tied to the right edge.
    const RectangleF box = PlaceholderLayoutV2::CornerBounds(scaler, 960.0f);
    struct Case {
        float rotation;
        float offset;
        bool found;
    };
    // Angle and place must both fit. 45.9 degrees moved by 8 points passes, as 0.9 is below one
    // degree and 8 below 8.757. 43 degrees fails on the angle alone, and a move of 9 points fails
    // on the place alone.
    const Case cases[] = {
        {45.0f, 0.0f, true},  {44.5f, 0.0f, true},  {45.9f, 8.0f, true},  // 6 design units: 8.757 points
        {43.0f, 0.0f, false}, {45.0f, 9.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rotation << "° moved " << c.offset);
        slide = ppt::Make<ppt::Slide>(256, nullptr, master);
        ppt::Ref<ppt::Shape> legacy = AddUntagged(box, c.offset, ppt::msoShapeTrapezoid);
        {
            // The shape is added unrotated, so the angle is set afterwards through the wrapper
            // class.
            CShape wrapper(legacy->unknown());
            wrapper.Rotation(c.rotation);
        }
        ClearLog();
        {
            const CPlaceholderSlideDesignerV2 designer(Wrap());
            designer.UpdateCorner(TextElement("NEW", "#FFFFFF", "#FF0000"));
        }
        // This holds in both outcomes. A corner that is not found is only logged, whereas a title
        // that is not found is drawn anew.
        EXPECT_EQ(Shapes().size(), 1u) << "an update never adds a corner";
        EXPECT_EQ(ElementTag(*legacy), c.found ? std::optional<std::string>("corner") : std::nullopt);
        EXPECT_EQ(legacy->text(), c.found ? "NEW" : "");
        if (!c.found) {
            EXPECT_THAT(DesignerLog(), Contains("Unable to find corner shape on V2 placeholder slide."));
        }
    }
}

TEST_F(DesignerV2Test, UpdateContentLeavesAbsentElementsAsTheyAre) {
    {
        const CPlaceholderSlideDesignerV2 designer(Wrap());
        ASSERT_GT(designer.InsertTitle(TextElement("Old title", "#FFFFFF")), 0);
        ASSERT_GT(designer.InsertFooter(TextElement("Old footer", "#FFFFFF", "#000000")), 0);
        // Only background and title are filled in. The footer is left without a value, which must
        // mean "leave it" and not "remove it" or "empty it".
        json::PowerpointSlideContentV2 content;
        content.slideBackgroundColor = "#FF0000";
        content.title = TextElement("New title", "#00FF00");
        designer.UpdateContent(content);
    }
    // The red #FF0000 is stored with red in the lowest byte, hence 0x0000FF.
    EXPECT_EQ(slide->background().fill().state().foreColor, 0x0000FF);
    ASSERT_EQ(Shapes().size(), 2u);
    EXPECT_EQ(Shapes()[0]->text(), "New title");
    EXPECT_EQ(Shapes()[0]->textBody().formats[0].color, 0x00FF00);
    EXPECT_EQ(Shapes()[1]->text(), "Old footer");
}

TEST_F(DesignerV2Test, UpdateFooterWithoutATaggedFooterChangesNothing) {
    const DesignScaler scaler(658, 370, 960.0f, 540.0f);
    // This shape lies exactly in the footer's box, with no offset. It is still not taken, because
    // footers are found by tag alone, unlike titles, corners and interaction images.
    ppt::Ref<ppt::Shape> untagged =
        AddUntagged(PlaceholderLayoutV2::Bounds(scaler, PlaceholderLayoutV2::kFooter), 0);
    {
        const CPlaceholderSlideDesignerV2 designer(Wrap());
        designer.UpdateFooter(TextElement("F", "#FFFFFF", "#000000"));
    }
    EXPECT_EQ(Shapes().size(), 1u);
    EXPECT_EQ(untagged->text(), "");
    EXPECT_THAT(DesignerLog(), ElementsAre("Unable to find tagged footer shape on V2 placeholder slide."));
}

TEST_F(DesignerV2Test, OfTwoTaggedImagesOnlyTheBackmostRemainsWithTheNewPicture) {
    {
        const CPlaceholderSlideDesignerV2 designer(Wrap());
        // A given box replaces the layout's own. Its left edge of 10 later identifies this image
        // as the one that was kept, since the second image lies at 35.015.
        ASSERT_GT(designer.InsertInteractionImage("poll", File("image.png"), RectangleF{10, 10, 50, 50}), 0);
        ASSERT_GT(designer.InsertInteractionImage("poll", File("image.png"), std::nullopt), 0);
        // Placed in front of both images and without a tag, to show that the removal touches
        // neither other shapes nor simply the frontmost ones.
        slide->shapes().AddTextbox(ppt::Bounds{0, 0, 10, 10}, "other");
        ClearLog();
        designer.UpdateInteractionImage("quiz", File("new.png"));
    }
    ASSERT_EQ(Shapes().size(), 2u);
    ppt::Shape& kept = *Shapes()[0];
    // The kept image is changed in place: it gets the new picture and the new type but keeps the
    // box it was drawn with.
    EXPECT_EQ(kept.bounds().left, 10.0f);
    EXPECT_EQ(kept.fill().state().pictureFile, File("new.png"));
    EXPECT_EQ(kept.tags().Get("INTERACTION_TYPE"), "quiz");
    EXPECT_EQ(Shapes()[1]->text(), "other");
    EXPECT_THAT(DesignerLog(),
                ElementsAre("Multiple interaction images detected. Removing all but the last in z-order"));
}

// A refused element tag leaves the element unfindable, so the insert reports it as not made. An update
// writes the new value over the old one and deletes nothing first, so a refused write keeps the old tag.
TEST_F(DesignerV2Test, RefusedShapeTagWritesAreReportedAndLoseNoTag) {
    const ppt::Fault refused = ppt::Fault::RaiseException(E_ACCESSDENIED, u"Tags", u"Read-only.");
    const CPlaceholderSlideDesignerV2 designer(Wrap());
    ASSERT_GT(designer.InsertInteractionImage("poll", File("image.png"), std::nullopt), 0);
    ppt::Shape& image = *Shapes()[0];
    // From here on this image refuses tag writes, while its fill can still be changed. The two
    // kinds of change can therefore succeed or fail separately.
    image.tags().InjectFault("Add", refused);
    ClearLog();
    designer.UpdateInteractionImage("quiz", File("new.png"));
    // The new picture stays although the tag was refused; the update does not put the old picture
    // back.
    EXPECT_EQ(image.fill().state().pictureFile, File("new.png"));
    EXPECT_EQ(image.tags().Get("INTERACTION_TYPE"), "poll");
    EXPECT_THAT(DesignerLog(),
                ElementsAre("Unable to tag interaction image in UpdateInteractionImage function.",
                            "PowerPoint refused the shape tag INTERACTION_TYPE. hr=0x80070005"));

    // PowerPoint makes a shape whose Tags refuse every write.
    ppt::Ref<ppt::Shape> made = slide->shapes().AddAutoShape(ppt::msoShapeRectangle, ppt::Bounds{0, 0, 9, 9});
    made->tags().InjectFault("Add", refused);
    VARIANT handedOut{};
    handedOut.vt = VT_DISPATCH;
    handedOut.pdispVal = made->dispatch();
    ppt::Fault addShape = ppt::Fault::ReturnValue(handedOut);
    // The fault applies to one call only, so the next AddShape hands out the prepared shape and
    // later calls would work as usual.
    addShape.times = 1;
    slide->shapes().InjectFault("AddShape", addShape);
    ClearLog();
    EXPECT_EQ(designer.InsertInteractionImage("quiz", File("image.png"), std::nullopt), -1);
    // TAVIT_ELEMENT is written first and its refusal ends the insert. There is therefore no second
    // line about INTERACTION_TYPE, although that write would be refused as well.
    EXPECT_THAT(DesignerLog(), ElementsAre("Unable to tag picture in InsertInteractionImage function.",
                                           "PowerPoint refused the shape tag TAVIT_ELEMENT. hr=0x80070005"));
}

// Without a tagged image every rectangle at the image's box (within the tolerance) counts; a picture at that
// box is not a rectangle and is left alone.
TEST_F(DesignerV2Test, UntaggedRectanglesAtTheImageBoxAreTakenForTheInteractionImage) {
    const DesignScaler scaler(658, 370, 960.0f, 540.0f);
    const RectangleF box = PlaceholderLayoutV2::Bounds(scaler, PlaceholderLayoutV2::kInteractionImage);
    std::ofstream(files / "old.png") << "picture";
    // Shapes are added from back to front: `back`, the picture, `front`, then `moved`. Offsets of
    // 2 and -2 points are within the tolerance, and the differing signs let the check of the left
    // edge tell the two rectangles apart.
    ppt::Ref<ppt::Shape> back = AddUntagged(box, 2.0f);
    ppt::Ref<ppt::Shape> picture =
        slide->shapes().AddPicture(File("old.png"), ppt::Bounds{box.left, box.top, box.width, box.height});
    ppt::Ref<ppt::Shape> front = AddUntagged(box, -2.0f);
    ppt::Ref<ppt::Shape> moved = AddUntagged(box, 7.0f);  // beyond the tolerance of 5.838 points
    {
        const CPlaceholderSlideDesignerV2 designer(Wrap());
        designer.UpdateInteractionImage("quiz", File("new.png"));
    }
    EXPECT_TRUE(front->deleted());
    // Four shapes less the removed `front` leave three, with `back` still the backmost.
    ASSERT_EQ(Shapes().size(), 3u);
    EXPECT_EQ(Shapes()[0].get(), back.get());
    EXPECT_EQ(ElementTag(*back), "interaction_image");
    EXPECT_EQ(back->tags().Get("INTERACTION_TYPE"), "quiz");
    EXPECT_EQ(back->fill().state().pictureFile, File("new.png"));
    // Being recognised by its place does not move the rectangle: it keeps its 2-point offset
    // instead of snapping to the layout's box.
    EXPECT_EQ(back->bounds().left, box.left + 2.0f);
    for (ppt::Shape* untouched : {picture.get(), moved.get()}) {
        EXPECT_FALSE(untouched->deleted());
        EXPECT_EQ(ElementTag(*untouched), std::nullopt);
        EXPECT_EQ(untouched->tags().Get("INTERACTION_TYPE"), std::nullopt);
    }
    EXPECT_THAT(DesignerLog(),
                ElementsAre("Multiple interaction images detected. Removing all but the last in z-order"));
}

TEST_F(DesignerV2Test, AGraphicImageIsReplacedByARectangleAtTheDesignBox) {
    std::ofstream(files / "old.svg") << "<svg/>";
    // The bounds are far from the layout's box on purpose, so the later check can tell whether the
    // old place was kept.
    ppt::Ref<ppt::Shape> graphic = slide->shapes().AddPicture(File("old.svg"), ppt::Bounds{1, 2, 3, 4});
    graphic->tags().Set("TAVIT_ELEMENT", "interaction_image");
    // Guards the premise of the test: the .svg file must have given a graphic and not an ordinary
    // picture.
    ASSERT_EQ(graphic->Type(), ppt::msoGraphic);
    {
        const CPlaceholderSlideDesignerV2 designer(Wrap());
        designer.UpdateInteractionImage("quiz", File("new.png"));
    }
    EXPECT_TRUE(graphic->deleted());
    ASSERT_EQ(Shapes().size(), 1u);
    EXPECT_EQ(Shapes()[0]->Type(), ppt::msoAutoShape);
    // The replacement goes to the layout's box, not to the place of the graphic. A tagged
    // rectangle, in contrast, is updated where it stands.
    ExpectBounds(Shapes()[0]->bounds(), {35.015f, 137.221f, 186.748f, 186.748f});
    EXPECT_EQ(Shapes()[0]->tags().Get("INTERACTION_TYPE"), "quiz");
}

TEST_F(DesignerV2Test, TimelineStepsBecomeClickEffectsOnTheTitle) {
    struct Case {
        std::uint32_t steps;
        std::size_t effects;
    };
    // The first step is the slide as it opens, so n steps need n - 1 effects: 4 give 3, and 1
    // gives none. Zero steps must give none too and not wrap round in the unsigned subtraction.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{4, 3}}) {
        SCOPED_TRACE(c.steps);
        slide = ppt::Make<ppt::Slide>(256, nullptr, master);
        ppt::Ref<ppt::Shape> other = slide->shapes().AddTextbox(ppt::Bounds{0, 0, 10, 10}, "x");
        // These effects belong to another shape and still have to go: the update replaces the
        // whole sequence, even when it adds nothing afterwards.
        slide->timeLine().mainSequence().Add(*other, 10);
        slide->timeLine().mainSequence().Add(*other, 10);
        {
            const CPlaceholderSlideDesignerV2 designer(Wrap());
            ASSERT_GT(designer.InsertTitle(TextElement("T", "#FFFFFF")), 0);
            designer.UpdateTimelineStepsForSlide(c.steps);
        }
        const auto& effects = slide->timeLine().mainSequence().items();
        ASSERT_EQ(effects.size(), c.effects);
        for (const auto& effect : effects) {
            // The text box was added first, so the title is at index 1. Comparing addresses proves
            // that it is the same shape and not just an equal one.
            EXPECT_EQ(&effect->shape(), Shapes()[1].get());
            EXPECT_EQ(effect->effectType(), 75);
            EXPECT_FLOAT_EQ(effect->timing().duration(), 0.05f);
        }
    }
}

TEST_F(DesignerV2Test, WithoutATaggedTitleTheAnimationsStay) {
    // The effect belongs to a shape that is not the title. Without a title there is nothing to
    // attach new effects to, so the update must return before it clears the old ones.
    ppt::Ref<ppt::Shape> other = slide->shapes().AddTextbox(ppt::Bounds{0, 0, 10, 10}, "x");
    slide->timeLine().mainSequence().Add(*other, 10);
    {
        const CPlaceholderSlideDesignerV2 designer(Wrap());
        designer.UpdateTimelineStepsForSlide(4);
    }
    EXPECT_EQ(slide->timeLine().mainSequence().items().size(), 1u);
}

TEST_F(DesignerV2Test, MoreStepsThanASlideIsGivenAreRefusedBeforeAnyEffectIsDeleted) {
    ppt::Ref<ppt::Shape> other = slide->shapes().AddTextbox(ppt::Bounds{0, 0, 10, 10}, "x");
    slide->timeLine().mainSequence().Add(*other, 10);
    const CPlaceholderSlideDesignerV2 designer(Wrap());
    ASSERT_GT(designer.InsertTitle(TextElement("T", "#FFFFFF")), 0);
    // One above the limit is the smallest refused count. The effect that remains shows that the
    // count is checked before the sequence is changed.
    EXPECT_THROW(designer.UpdateTimelineStepsForSlide(kMaxTimelineSteps + 1), std::invalid_argument);
    EXPECT_EQ(slide->timeLine().mainSequence().items().size(), 1u);
}

// PowerPoint may give no effect, refuse a deletion or report success without deleting: the deletion stops
// with one log line instead of looping for ever, and the steps are still added.
TEST_F(DesignerV2Test, EffectDeletionEndsWhenPowerPointDoesNotDelete) {
    struct Case {
        const char* why;
        const char* member;  // on the sequence or on every effect
        bool onEffects;
        ppt::Fault fault;
    };
    // An empty variant is a successful call without a value, so the last case looks like a
    // deletion that worked while the effect is still there.
    VARIANT nothing{};
    const Case cases[] = {
        {"no item", "Item", false, ppt::Fault::ReturnNullDispatch()},
        {"item fails", "Item", false, ppt::Fault::Fails(E_FAIL)},
        {"delete refused", "Delete", true, ppt::Fault::RaiseException(E_FAIL, u"Effect", u"refused")},
        {"delete does nothing", "Delete", true, ppt::Fault::ReturnValue(nothing)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        slide = ppt::Make<ppt::Slide>(256, nullptr, master);
        ppt::Ref<ppt::Shape> other = slide->shapes().AddTextbox(ppt::Bounds{0, 0, 10, 10}, "x");
        ppt::Sequence& sequence = slide->timeLine().mainSequence();
        sequence.Add(*other, 10);
        sequence.Add(*other, 10);
        // The faulty calls return at once, so an endless loop would hang the test. The limit turns
        // it into a failure and still leaves room for the few calls a proper stop needs.
        sequence.LimitCalls("Item", 4);  // a deletion that never ends aborts the test here
        {
            const CPlaceholderSlideDesignerV2 designer(Wrap());
            ASSERT_GT(designer.InsertTitle(TextElement("T", "#FFFFFF")), 0);
            if (c.onEffects) {
                // Only the effects present now get the fault. Those that the update adds later are
                // new objects and work normally.
                for (const auto& effect : sequence.items())
                    effect->InjectFault(c.member, c.fault);
            } else {
                sequence.InjectFault(c.member, c.fault);
            }
            ClearLog();
            designer.UpdateTimelineStepsForSlide(3);
        }
        sequence.ClearFaults();
        // Adding does not depend on a complete deletion: 3 steps add two effects behind the two
        // that could not be removed.
        EXPECT_EQ(sequence.items().size(), 4u);  // two left over, two added
        std::size_t stops = 0;
        // Only the start of the line is compared and the matches are counted, so a line repeated
        // for each remaining effect would fail the test.
        for (const std::string& line : DesignerLog())
            stops += line.starts_with("UpdateTimelineStepsForSlide stopped deleting effects") ? 1 : 0;
        EXPECT_EQ(stops, 1u);
        EXPECT_THAT(DesignerLog(),
                    Contains("UpdateTimelineStepsForSlide created 2 out of 2 effects for timeline."));
    }
}

// The text form of a delete result is logged; when it cannot be made, the result is still freed.
TEST_F(DesignerV2Test, ADeleteResultThatCannotBeLoggedIsStillFreed) {
    ppt::Ref<ppt::Shape> other = slide->shapes().AddTextbox(ppt::Bounds{0, 0, 10, 10}, "x");
    ppt::Ref<ppt::Effect> effect = slide->timeLine().mainSequence().Add(*other, 10);
    // 0xD800 is the first half of a surrogate pair. Without its second half it is not valid
    // UTF-16, so the conversion for the log throws std::range_error, which reaches the caller.
    effect->InjectFault("Delete", ppt::Fault::ReturnText(std::u16string(1, u'\xD800')));
    const CPlaceholderSlideDesignerV2 designer(Wrap());
    ASSERT_GT(designer.InsertTitle(TextElement("T", "#FFFFFF")), 0);
    EXPECT_THROW(designer.UpdateTimelineStepsForSlide(3), std::range_error);
}

TEST_F(DesignerV2Test, SlideDataWritesOnlyTheGivenTags) {
    // Set beforehand to show that a null field leaves an existing tag alone instead of clearing
    // it.
    slide->tags().Set("TAVIT_POLL_UUID", "poll-1");
    slide->tags().Set("TAVIT_TIMELINE", "old");
    const CPlaceholderSlideDesignerV2 designer(Wrap());
    TavitSlideMetadata onlyType{"poll", nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(designer.SaveTavitDataToSlide(&onlyType), S_OK);
    EXPECT_EQ(slide->tags().Get("TAVIT_TYPE"), "poll");
    EXPECT_EQ(slide->tags().Get("TAVIT_POLL_UUID"), "poll-1");
    // This tag did not exist before, and a null field does not create it, not even with an empty
    // value.
    EXPECT_EQ(slide->tags().Get("TAVIT_POLL_QUESTION_UUID"), std::nullopt);

    // With every field given, all five tags are written, and the earlier poll and timeline values
    // are replaced.
    TavitSlideMetadata all{"quiz", "poll-2", "question-2", "true", "[1,2]"};
    EXPECT_EQ(designer.SaveTavitDataToSlide(&all), S_OK);
    EXPECT_EQ(slide->tags().Get("TAVIT_TYPE"), "quiz");
    EXPECT_EQ(slide->tags().Get("TAVIT_POLL_UUID"), "poll-2");
    EXPECT_EQ(slide->tags().Get("TAVIT_POLL_QUESTION_UUID"), "question-2");
    EXPECT_EQ(slide->tags().Get("TAVIT_KEEP_POLL_ACTIVE"), "true");
    EXPECT_EQ(slide->tags().Get("TAVIT_TIMELINE"), "[1,2]");
    EXPECT_THROW(static_cast<void>(designer.SaveTavitDataToSlide(nullptr)), std::invalid_argument);

    // A refused write ends the save with PowerPoint's code.
    slide->tags().InjectFault("Add", ppt::Fault::RaiseException(E_ACCESSDENIED, u"Tags", u"Read-only."));
    // Reuses the metadata with a single field, so TAVIT_TYPE is the one tag attempted and the
    // returned code can come from no other write.
    EXPECT_EQ(designer.SaveTavitDataToSlide(&onlyType), E_ACCESSDENIED);
    EXPECT_THAT(DesignerLog(), Contains("PowerPoint refused the slide tag TAVIT_TYPE. hr=0x80070005"));
}

}  // namespace
}  // namespace tavit::native::testing
