// PowerPoint enumerations the native layer passes, as signed 32-bit integers with PowerPoint's values.
#pragma once

#include <cstdint>

namespace tavit::native {

// The fixed 32-bit type matches the integer that a COM enumeration argument carries. The enums are
// unscoped, so a member converts to that integer without a cast.
enum PpParagraphAlignment : std::int32_t {
    ppAlignLeft = 1,
    ppAlignCenter = 2,
    ppAlignRight = 3,
    ppAlignJustify = 4,
    ppAlignDistribute = 5,
};

// CTextFrame::VerticalAnchor passes these numbers on unchanged, so they must stay equal to
// PowerPoint's.
enum MsoVerticalAnchor : std::int32_t {
    msoAnchorTop = 1,
    msoAnchorTopBaseline = 2,
    msoAnchorMiddle = 3,
    msoAnchorBottom = 4,
    msoAnchorBottomBaseLine = 5,
};

// Mixed describes a selection whose members differ; it is a value to read, not one to set.
enum MsoAutoSize : std::int32_t {
    msoAutoSizeMixed = -2,
    msoAutoSizeNone = 0,
    msoAutoSizeShapeToFitText = 1,
    msoAutoSizeTextToFitShape = 2,
};

// A subset of PowerPoint's shapes, hence the gaps in the numbers; a new entry needs PowerPoint's
// own number, not the next free one.
enum MsoAutoShapeType : std::int32_t {
    msoShapeRectangle = 1,
    msoShapeRoundedRectangle = 5,
    msoShapeOval = 9,
    msoShapeRightTriangle = 8,
    msoShapeRound2SameRectangle = 152,
};

enum MsoAnimEffect : std::int32_t {
    msoAnimEffectAppear = 1,
    msoAnimEffectFade = 10,
};

// Passed to CSlides::Add to choose the new slide's layout.
enum PpSlideLayout : std::int32_t {
    ppLayoutTitle = 1,
    ppLayoutText = 2,
    ppLayoutTitleOnly = 11,
    ppLayoutBlank = 12,
};

// Doubles as the index into an action settings collection, as CActionSettings::Item shows.
enum PpMouseActivation : std::int32_t {
    ppMouseClick = 1,
    ppMouseOver = 2,
};

// Incomplete by design of the list: PowerPoint can report other kinds, so a switch over it needs a
// default branch.
enum MsoShapeType : std::int32_t {
    msoAutoShape = 1,
    msoGroup = 6,
    msoPicture = 13,
    msoPlaceholder = 14,
    msoTextBox = 17,
    msoTable = 19,
    msoSmartArt = 24,
};

enum PpPlaceholderType : std::int32_t {
    ppPlaceholderTitle = 1,
    ppPlaceholderBody = 2,
    ppPlaceholderCenterTitle = 3,
    ppPlaceholderSubtitle = 4,
    ppPlaceholderObject = 7,
    ppPlaceholderPicture = 18,
};

enum MsoFillType : std::int32_t {
    msoFillMixed = -2,
    msoFillSolid = 1,
    msoFillPatterned = 2,
    msoFillGradient = 3,
    msoFillTextured = 4,
    msoFillBackground = 5,
    msoFillPicture = 6,
};

}  // namespace tavit::native
