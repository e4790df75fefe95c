// PowerPoint's published enumeration values that the stand-in's object model understands.
#pragma once

#include <cstdint>

namespace tavit::standins::powerpoint {

// MsoTriState
inline constexpr std::int32_t msoTrue = -1;
inline constexpr std::int32_t msoFalse = 0;
// Nonzero like msoTrue but not equal to it, so a comparison with msoTrue alone misses a caller
// that passes 1.
inline constexpr std::int32_t msoCTrue = 1;
// Reports that the items of a range disagree. It is nonzero, so a plain truth test would take it
// for true.
inline constexpr std::int32_t msoTriStateMixed = -2;

// MsoShapeType
inline constexpr std::int32_t msoAutoShape = 1;
inline constexpr std::int32_t msoPicture = 13;
// Says only that the shape is a placeholder; which kind it is comes from the separate
// PpPlaceholderType numbering below.
inline constexpr std::int32_t msoPlaceholder = 14;
inline constexpr std::int32_t msoTextBox = 17;
inline constexpr std::int32_t msoTable = 19;
inline constexpr std::int32_t msoSmartArt = 24;
inline constexpr std::int32_t msoGraphic = 28;

// MsoAutoShapeType (the ones the stand-in names; any value 1 ... 183 is accepted)
inline constexpr std::int32_t msoShapeRectangle = 1;
inline constexpr std::int32_t msoShapeTrapezoid = 3;
inline constexpr std::int32_t msoShapeRoundedRectangle = 5;
inline constexpr std::int32_t msoShapeLastType = 183;

// MsoTextOrientation
inline constexpr std::int32_t msoTextOrientationHorizontal = 1;

// MsoFillType
inline constexpr std::int32_t msoFillSolid = 1;
inline constexpr std::int32_t msoFillPatterned = 2;
inline constexpr std::int32_t msoFillGradient = 3;
inline constexpr std::int32_t msoFillTextured = 4;
inline constexpr std::int32_t msoFillBackground = 5;
// The type that FillState::pictureFile goes with; a new FillState starts as msoFillSolid with no
// file.
inline constexpr std::int32_t msoFillPicture = 6;

// MsoVerticalAnchor
inline constexpr std::int32_t msoAnchorTop = 1;
inline constexpr std::int32_t msoAnchorMiddle = 3;
inline constexpr std::int32_t msoAnchorBottom = 4;

// MsoAutoSize
inline constexpr std::int32_t msoAutoSizeNone = 0;
inline constexpr std::int32_t msoAutoSizeShapeToFitText = 1;
inline constexpr std::int32_t msoAutoSizeTextToFitShape = 2;

// PpParagraphAlignment
inline constexpr std::int32_t ppAlignmentMixed = -2;
inline constexpr std::int32_t ppAlignLeft = 1;
inline constexpr std::int32_t ppAlignCenter = 2;
inline constexpr std::int32_t ppAlignRight = 3;
inline constexpr std::int32_t ppAlignJustifyLow = 7;

// PpPlaceholderType
inline constexpr std::int32_t ppPlaceholderTitle = 1;
inline constexpr std::int32_t ppPlaceholderBody = 2;
// Distinct from ppPlaceholderTitle, so a search for a slide's title that tests only for 1 passes
// over a centred one.
inline constexpr std::int32_t ppPlaceholderCenterTitle = 3;
inline constexpr std::int32_t ppPlaceholderSubtitle = 4;
inline constexpr std::int32_t ppPlaceholderObject = 7;

// PpSlideLayout
inline constexpr std::int32_t ppLayoutTitle = 1;
inline constexpr std::int32_t ppLayoutText = 2;
inline constexpr std::int32_t ppLayoutTitleOnly = 11;
inline constexpr std::int32_t ppLayoutBlank = 12;
inline constexpr std::int32_t ppLayoutLast = 36;

// PpMouseActivation
inline constexpr std::int32_t ppMouseClick = 1;
// ActionSettings::Item compares with a literal 2, not with this name: 2 picks items_[1], while 1
// and every other number pick items_[0].
inline constexpr std::int32_t ppMouseOver = 2;

// PpActionType
inline constexpr std::int32_t ppActionNone = 0;
inline constexpr std::int32_t ppActionHyperlink = 7;

// PpSlideShowType
inline constexpr std::int32_t ppShowTypeSpeaker = 1;
inline constexpr std::int32_t ppShowTypeWindow = 2;
inline constexpr std::int32_t ppShowTypeKiosk = 3;

// PpSlideShowState
inline constexpr std::int32_t ppSlideShowRunning = 1;
// The published values 2 to 4 are the paused, black and white screen states, so "not running" does
// not mean "done".
inline constexpr std::int32_t ppSlideShowDone = 5;

// MsoAnimEffect / MsoAnimTriggerType / MsoAnimateByLevel
inline constexpr std::int32_t msoAnimEffectLast = 200;
// The trigger Sequence::Add uses when its caller names none.
inline constexpr std::int32_t msoAnimTriggerOnPageClick = 1;
inline constexpr std::int32_t msoAnimTriggerOnShapeClick = 4;
// Equals the literal 0 that Sequence::Add has as its default level, so the two must stay the same.
inline constexpr std::int32_t msoAnimateLevelNone = 0;

}  // namespace tavit::standins::powerpoint
