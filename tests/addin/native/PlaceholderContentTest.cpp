// The content document of second-layout placeholder slides, the design scaler and colour texts.
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <utility>

#include "tavit/native/slides/CHexColor.h"
#include "tavit/native/slides/CPlaceholderSlideDesignerV2.h"
#include "tavit/native/slides/DesignScaler.h"
#include "tavit/native/slides/PowerpointSlideContentV2.h"

namespace tavit::native::testing {
namespace {

using json::PlaceholderShape;
using json::PowerpointSlideContentV2;
using json::ReadPowerpointSlideContentV2;
using json::TextRange;

// States what a document without any fields must give: empty texts, version 0, and shapes that are
// absent rather than present and blank.
void ExpectDefaults(const PowerpointSlideContentV2& content) {
    EXPECT_EQ(content.interactionType, "");
    EXPECT_EQ(content.interactionImageUrl, "");
    EXPECT_EQ(content.speakerNotes, "");
    EXPECT_FALSE(content.corner);
    EXPECT_FALSE(content.footer);
    EXPECT_FALSE(content.title);
    EXPECT_EQ(content.placeholderVersion, 0);
    EXPECT_EQ(content.slideBackgroundColor, "");
}

TEST(ContentDocumentTest, NullAndEmptyObjectGiveDefaults) {
    // The last document shows that unknown keys are ignored whatever they hold, and that names are
    // matched by case: "Title" is not "title", so its array is not refused as a title would be.
    for (const char* text : {"null", "{}", " { \"subtitle\": {\"text\": 5}, \"Title\": [] } "}) {
        SCOPED_TRACE(text);
        ExpectDefaults(ReadPowerpointSlideContentV2(text));
    }
}

TEST(ContentDocumentTest, ReadsEveryField) {
    const PowerpointSlideContentV2 content = ReadPowerpointSlideContentV2(R"({
        "interactionType": "poll", "interactionImageUrl": "https://x/i.png", "speakerNotes": "notes",
        "placeholderVersion": 2, "slideBackgroundColor": "#102030",
        "title": {"text": "Hello world", "fontColor": "#FFFFFF", "fontSize": 20, "fontBold": true,
                  "backgroundColor": null,
                  "textRanges": [{"start": 0, "length": 5, "link": "https://a", "fontBold": false,
                                  "fontSize": 12.5}]},
        "footer": {"text": "Join", "backgroundColor": "#000000", "fontColor": "#FF0000"},
        "corner": null})");
    EXPECT_EQ(content.interactionType, "poll");
    EXPECT_EQ(content.interactionImageUrl, "https://x/i.png");
    EXPECT_EQ(content.speakerNotes, "notes");
    EXPECT_EQ(content.placeholderVersion, 2);
    EXPECT_EQ(content.slideBackgroundColor, "#102030");
    EXPECT_FALSE(content.corner);
    ASSERT_TRUE(content.title);
    EXPECT_EQ(content.title->text, "Hello world");
    EXPECT_EQ(content.title->fontColor, "#FFFFFF");
    // 20, and 12.5 further down, are exact in binary, so comparing floats for equality is sound
    // here.
    EXPECT_EQ(content.title->fontSize, 20.0f);
    EXPECT_TRUE(content.title->fontBold);
    // A null colour reads as absent, which differs from a present but empty text.
    EXPECT_FALSE(content.title->backgroundColor);
    ASSERT_EQ(content.title->textRanges.size(), 1u);
    const TextRange& range = content.title->textRanges[0];
    EXPECT_EQ(range.start, 0);
    EXPECT_EQ(range.length, 5);
    EXPECT_EQ(range.link, "https://a");
    EXPECT_EQ(range.fontBold, false);
    EXPECT_EQ(range.fontSize, 12.5f);
    ASSERT_TRUE(content.footer);
    EXPECT_EQ(content.footer->backgroundColor, "#000000");
    EXPECT_TRUE(content.footer->textRanges.empty());
}

// A null and an empty object are different for a shape: null leaves it absent, while {} creates
// one whose fields hold their defaults. Code that tests for the title's presence sees the
// difference.
TEST(ContentDocumentTest, NestedNullsAndEmptyObjectsGiveDefaults) {
    EXPECT_FALSE(ReadPowerpointSlideContentV2(R"({"title": null})").title);

    const PowerpointSlideContentV2 empty = ReadPowerpointSlideContentV2(R"({"title": {}})");
    ASSERT_TRUE(empty.title);
    EXPECT_EQ(empty.title->text, "");
    EXPECT_EQ(empty.title->fontSize, 0.0f);
    EXPECT_FALSE(empty.title->fontBold);
    EXPECT_EQ(empty.title->fontColor, "");
    EXPECT_TRUE(empty.title->textRanges.empty());

    const PowerpointSlideContentV2 nullRange =
        ReadPowerpointSlideContentV2(R"({"footer": {"textRanges": [null]}})");
    ASSERT_TRUE(nullRange.footer);
    // A null inside the list still yields an element with default values; it is not dropped, so
    // positions in the list are kept.
    ASSERT_EQ(nullRange.footer->textRanges.size(), 1u);
    const TextRange& range = nullRange.footer->textRanges[0];
    EXPECT_EQ(range.start, 0);
    EXPECT_EQ(range.length, 0);
    EXPECT_FALSE(range.fontBold);
    EXPECT_FALSE(range.fontSize);
    EXPECT_FALSE(range.link);
}

// Numbers convert to the field's type; a fraction goes toward zero, a boolean counts as 0 or 1.
TEST(ContentDocumentTest, NumbersConvertToTheFieldsType) {
    // One JSON value with the result expected from it in an integer field and in a float field.
    struct Case {
        const char* value;
        std::int32_t version;
        float fontSize;
    };
    // The last row shows that the integer range applies after the fraction is dropped:
    // 2147483647.9 becomes 2147483647 and is accepted. The smallest integer is written as a
    // subtraction because 2147483648 alone doesn't fit an int.
    const Case cases[] = {
        {"20", 20, 20.0f},
        {"20.0", 20, 20.0f},
        {"7.9", 7, 7.9f},
        {"-7.9", -7, -7.9f},
        {"true", 1, 1.0f},
        {"false", 0, 0.0f},
        {"2147483647", 2147483647, 2147483647.0f},
        {"-2147483648", -2147483647 - 1, -2147483648.0f},
        {"2147483647.9", 2147483647, 2147483647.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Puts the same value in both places; for 7.9 the document is {"placeholderVersion": 7.9,
        // "title": {"fontSize": 7.9}}.
        const PowerpointSlideContentV2 content =
            ReadPowerpointSlideContentV2(std::string(R"({"placeholderVersion": )") + c.value +
                                         R"(, "title": {"fontSize": )" + c.value + "}}");
        EXPECT_EQ(content.placeholderVersion, c.version);
        ASSERT_TRUE(content.title);
        EXPECT_EQ(content.title->fontSize, c.fontSize);
    }
}

// Refusals fall into three exception classes: a value of the wrong kind, a number the field can't
// hold, and text that isn't valid JSON. Code that catches only one of them lets the other two
// through; nlohmann::json::exception is their common base.
TEST(ContentDocumentTest, RejectsWhatDoesNotConvert) {
    struct Case {
        const char* document;
        const char* why;
    };
    // Conversion runs one way only: true is accepted as the number 1, but the number 1 is not
    // accepted as a bold flag. Null is refused for plain texts and integers, though shapes and the
    // background colour accept it.
    const Case typeErrors[] = {
        {"[]", "a document that is an array"},
        {"5", "a document that is a number"},
        {R"("text")", "a document that is a string"},
        {R"({"title": {"fontSize": "20"}})", "a font size given as text"},
        {R"({"title": {"fontBold": 1}})", "a bold flag given as a number"},
        {R"({"title": {"fontColor": 255}})", "a colour given as a number"},
        {R"({"title": {"text": null}})", "a null text (text fields are not optional)"},
        {R"({"title": []})", "a record that is an array"},
        {R"({"title": {"textRanges": {}}})", "a list that is an object"},
        {R"({"title": {"textRanges": [5]}})", "a text range that is a number"},
        {R"({"title": {"textRanges": [{"link": 3}]}})", "a link given as a number"},
        {R"({"title": {"textRanges": [{"start": "1"}]}})", "a start given as text"},
        {R"({"placeholderVersion": null})", "a null integer"},
        {R"({"interactionType": true})", "a boolean where a text belongs"},
    };
    for (const Case& c : typeErrors) {
        SCOPED_TRACE(c.why);
        EXPECT_THROW(ReadPowerpointSlideContentV2(c.document), nlohmann::json::type_error);
    }

    // The bounds are tested one step outside on each side. 4294967296 is 2 to the power 32, whose
    // low 32 bits are all zero, so a plain cast would turn it into a believable start of 0. 1e39
    // is finite as a double but above the largest float, about 3.4e38.
    const Case rangeErrors[] = {
        {R"({"placeholderVersion": 2147483648})", "an integer one above the 32-bit range"},
        {R"({"placeholderVersion": -2147483649})", "an integer one below the 32-bit range"},
        {R"({"placeholderVersion": 18446744073709551615})", "the largest unsigned 64-bit integer"},
        {R"({"placeholderVersion": 3e10})", "a floating number above the 32-bit range"},
        {R"({"placeholderVersion": -1e300})", "a floating number far below the 32-bit range"},
        {R"({"title": {"textRanges": [{"start": 4294967296}]}})", "a start that wraps to 0 when truncated"},
        {R"({"footer": {"textRanges": [{"length": 9999999999}]}})", "a length beyond 32 bits"},
        {R"({"title": {"fontSize": 1e39}})", "a font size beyond the float range"},
    };
    for (const Case& c : rangeErrors) {
        SCOPED_TRACE(c.why);
        EXPECT_THROW(ReadPowerpointSlideContentV2(c.document), nlohmann::json::out_of_range);
    }

    // The parser is strict: comments, trailing commas and a second document are all refused. The
    // bad byte sits under a key the top level doesn't read, yet the document still fails, because
    // the whole text is parsed before fields are picked out.
    const Case parseErrors[] = {
        {"", "the empty text"},
        {"{", "an unfinished object"},
        {R"({"title": {},})", "a trailing comma"},
        {"// note\n{}", "a comment"},
        {"{} {}", "two documents"},
        {"{\"text\": \"\xFF\"}", "a text that is not UTF-8"},
    };
    for (const Case& c : parseErrors) {
        SCOPED_TRACE(c.why);
        EXPECT_THROW(ReadPowerpointSlideContentV2(c.document), nlohmann::json::parse_error);
    }
}

TEST(ContentDocumentTest, ErrorMessagesNameTheProblem) {
    try {
        ReadPowerpointSlideContentV2(R"({"title": {"fontSize": "20"}})");
        // Without this line a reader that accepted the text would pass the test, since the check
        // sits in the handler.
        FAIL() << "no exception";
    } catch (const nlohmann::json::exception& error) {
        // Only part of the message is compared, because the library puts its own prefix and error
        // number before it.
        EXPECT_THAT(error.what(), ::testing::HasSubstr("type must be number, but is string"));
    }
}

TEST(HexColorTest, ConvertsColourTextsToOleColours) {
    // A colour text and its OLE value, or nullopt where the text is refused.
    struct Case {
        const char* text;
        std::optional<std::int32_t> ole;
    };
    // An OLE colour keeps red in the lowest byte, so the pairs swap ends: #FF8000 has red FF,
    // green 80 and blue 00 and becomes 0x0080FF. The text must be # and exactly six characters.
    // "#1G0000" reads its first pair as 1, giving red 1, while "#GG0000" has a pair without a
    // leading digit and is refused. "#00 0FF" splits into "00", " 0" and "FF", which leaves only
    // blue set.
    const Case cases[] = {
        {"#FF8000", 0x000080FF},
        {"#ff8000", 0x000080FF},
        {"#000000", 0},
        {"#FFFFFF", 0x00FFFFFF},
        {"#102030", 0x00302010},
        {"#1G0000", 0x000001},  // a pair reads its leading digits only
        {"#GG0000", std::nullopt},
        {"FF8000", std::nullopt},
        {"#FF800", std::nullopt},
        {"#FF80000", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"x#FF8000", std::nullopt},
        {"#00 0FF", 0x00FF0000},    // white space before a digit is skipped
        {"#  0000", std::nullopt},  // a pair of blanks holds no digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CHexColor(c.text).ToOleColor(), c.ole);
    }
}

// The expected boxes are written to three decimals, so a closer tolerance would fail on their
// rounding.
constexpr float kTolerance = 1e-3f;

// The order is left, top, width, height. GetBoundsFromDesignLayout takes its arguments in another
// order, so take care when copying numbers between the two.
void ExpectBox(const RectangleF& box, float left, float top, float width, float height) {
    EXPECT_NEAR(box.left, left, kTolerance);
    EXPECT_NEAR(box.top, top, kTolerance);
    EXPECT_NEAR(box.width, width, kTolerance);
    EXPECT_NEAR(box.height, height, kTolerance);
}

// The two scales are close but not equal, 1.45897 across and 1.45946 down, because 658 by 370 is
// not exactly 16:9. Swapping them would give 145.946 for the first length, well outside the
// tolerance.
TEST(DesignScalerTest, ScalesEachAxisByItsOwnFactor) {
    const DesignScaler scaler(658, 370, 960.0f, 540.0f);
    EXPECT_FLOAT_EQ(scaler.horizontalScale(), 960.0f / 658.0f);
    EXPECT_FLOAT_EQ(scaler.verticalScale(), 540.0f / 370.0f);
    EXPECT_NEAR(scaler.ScaleHorizontally(100), 145.897f, kTolerance);
    EXPECT_NEAR(scaler.ScaleVertically(14), 20.432f, kTolerance);
}

// The layout's boxes on a 16:9 slide of 960 x 540 points: stretched boxes follow each axis, boxes that keep
// their aspect take the smaller scale, centred on the scaled centre of the design box.
TEST(DesignScalerTest, PlacesTheLayoutBoxesOnA16To9Slide) {
    const DesignScaler scaler(658, 370, 960.0f, 540.0f);
    struct Case {
        const char* element;
        DesignBox design;
        RectangleF points;
    };
    // The interaction image shows the aspect rule: both sides are 186.748, which is 128 times the
    // smaller scale, 1.45897. The title is stretched instead, each side by its own scale. The
    // footer spans the full 960 points, and its top and height add up to 540, the bottom edge of
    // the slide.
    const Case cases[] = {
        {"logo", PlaceholderLayoutV2::kLogo, {846.201f, 484.545f, 87.538f, 29.179f}},
        {"interaction image",
         PlaceholderLayoutV2::kInteractionImage,
         {35.015f, 137.221f, 186.748f, 186.748f}},
        {"title", PlaceholderLayoutV2::kTitle, {245.106f, 78.811f, 668.207f, 303.568f}},
        {"footer", PlaceholderLayoutV2::kFooter, {0.0f, 458.270f, 960.0f, 81.730f}},
        {"info icon", PlaceholderLayoutV2::kFooterInfoIcon, {23.343f, 487.463f, 23.343f, 23.343f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        ExpectBox(PlaceholderLayoutV2::Bounds(scaler, c.design), c.points.left, c.points.top, c.points.width,
                  c.points.height);
    }
    // The corner's position is measured from the right edge, so the slide's width is passed
    // besides the scaler.
    ExpectBox(PlaceholderLayoutV2::CornerBounds(scaler, 960.0f), 757.510f, 40.545f, 262.614f, 61.277f);
}

TEST(DesignScalerTest, TheCornerCentreLiesOnTheCornersDiagonal) {
    // Three slide shapes are tried, the last being the design canvas itself, so the rule can't
    // hold by accident of one ratio. The first entry spells out std::pair, and the braced ones
    // after it take that type.
    for (const auto& [width, height] : {std::pair{960.0f, 540.0f}, {720.0f, 540.0f}, {658.0f, 370.0f}}) {
        SCOPED_TRACE(width);
        const DesignScaler scaler(658, 370, width, height);
        const RectangleF box = PlaceholderLayoutV2::CornerBounds(scaler, width);
        // The centre must lie d in from the right edge and d down from the top, which puts it on
        // the 45 degree line through the top right corner, half of (width - height) away from it.
        // On 960 by 540, d is (262.614 - 61.277) * 1.41421 / 4 = 71.183, so the centre is at
        // 888.817 across and 71.183 down.
        const float d = (box.width - box.height) * std::sqrt(2.0f) / 4.0f;
        EXPECT_NEAR(box.left + box.width / 2.0f, width - d, kTolerance);
        EXPECT_NEAR(box.top + box.height / 2.0f, d, kTolerance);
    }
}

TEST(DesignScalerTest, OnTheDesignCanvasBoxesStayInDesignUnits) {
    // Both scales are 1 here, so the results show the placement arithmetic alone.
    const DesignScaler scaler(658, 370, 658.0f, 370.0f);
    // Arguments: width, height, top, left; result: left, top, width, height.
    ExpectBox(scaler.GetBoundsFromDesignLayout(458, 208, 54, 168, false), 168.0f, 54.0f, 458.0f, 208.0f);
    // An even size survives the trip through the centre: 24 + 64 = 88, and 88 - 64 brings back 24.
    // The aspect path then gives the same box as the stretched one.
    ExpectBox(scaler.GetBoundsFromDesignLayout(128, 128, 94, 24, true), 24.0f, 94.0f, 128.0f, 128.0f);
    // An odd size has its centre truncated to whole design units: 41 wide from 0 is centred on 20.
    ExpectBox(scaler.GetBoundsFromDesignLayout(41, 9, 0, 0, true), -0.5f, -0.5f, 41.0f, 9.0f);
}

TEST(DesignScalerTest, AspectKeepingBoxesUseTheSmallerScaleOnATallerSlide) {
    const DesignScaler scaler(658, 370, 720.0f, 540.0f);  // 4:3: the horizontal scale is the smaller one
    // Here the scales differ clearly, about 1.094 across and 1.459 down, so using the wrong one
    // shows at once.
    const float sx = 720.0f / 658.0f;
    const float sy = 540.0f / 370.0f;
    // The centre follows each axis by its own scale, but half the size is taken off at the smaller
    // scale both ways. That gives left 88 * sx - 64 * sx = 26.26, top 158 * sy - 64 * sx = 160.56,
    // and a square of 140.06.
    ExpectBox(scaler.GetBoundsFromDesignLayout(128, 128, 94, 24, true), sx * 88 - sx * 64, sy * 158 - sx * 64,
              sx * 128, sx * 128);
}

}  // namespace
}  // namespace tavit::native::testing
