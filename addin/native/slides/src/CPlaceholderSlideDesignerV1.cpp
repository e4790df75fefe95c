/*
 * Adds the elements of the first layout to a slide and later changes the ones it finds again by
 * their shape tags. The constructor turns the master's size into one box per element; the insert
 * methods place a shape in its box, tag it and style it. PowerPoint puts each new shape in front
 * of the others, so the reminder, whose filled box surrounds the mascot's, has to be inserted
 * before the mascot. The title and picture updates fall back to their insert methods when no
 * tagged shape is found. Timeline steps and slide tags are passed on to functions the second
 * layout uses too.
 */
#include "tavit/native/slides/CPlaceholderSlideDesignerV1.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tavit/native/com/NativeLog.h"
#include "tavit/native/objects/CColorFormat.h"
#include "tavit/native/objects/CFillFormat.h"
#include "tavit/native/objects/CFont.h"
#include "tavit/native/objects/CLineFormat.h"
#include "tavit/native/objects/CMaster.h"
#include "tavit/native/objects/CParagraphFormat.h"
#include "tavit/native/objects/CPlaceholderSlideTags.h"
#include "tavit/native/objects/CShapeRange.h"
#include "tavit/native/objects/CShapes.h"
#include "tavit/native/objects/CTextFrame.h"
#include "tavit/native/objects/CTextFrame2.h"
#include "tavit/native/objects/CTextRange.h"
#include "tavit/native/slides/PlaceholderSlideShapes.h"
#include "tavit/native/slides/PlaceholderSlideSteps.h"

namespace tavit::native {
namespace {

using Tags = CPlaceholderSlideTags;

constexpr std::int32_t kWhite = 0xFFFFFF;
constexpr float kTextSize = 20.0f;
constexpr float kInfoSignSize = 22.0f;
constexpr float kReminderMarginLeft = 25.0f;
constexpr float kReminderMarginRight = 90.0f;  // keeps the text clear of the mascot
constexpr const char* kInfoSign = "\u24D8";

// A picture at `box` when its file exists; the missing file and a picture PowerPoint did not add are logged.
std::optional<CShape> AddPictureElement(const CSlide& slide, const std::string& path, const RectangleF& box,
                                        LogFormat<const char*> missingFile, const char* notAdded) {
    // Checked before PowerPoint is asked, so a missing file is logged with its path and is not
    // mistaken for a picture PowerPoint refused.
    if (!FileExists(path)) {
        NATIVE_LOG_ERROR(g_log_app, missingFile, path.c_str());
        return std::nullopt;
    }
    // False and true are AddPicture's LinkToFile and SaveWithDocument: the picture is stored in
    // the presentation, which does not need the file afterwards.
    std::optional<CShape> picture =
        slide.Shapes()->AddPicture(path, false, true, box.left, box.top, box.width, box.height);
    if (!picture)
        NATIVE_LOG_ERROR(g_log_app, "%{public}s", notAdded);
    return picture;
}

std::optional<CShape> AddShapeElement(const CSlide& slide, MsoAutoShapeType type, const RectangleF& box) {
    return slide.Shapes()->AddShape(type, box.left, box.top, box.width, box.height);
}

// The left-aligned text of the reminder and the footer, which shrinks to fit its box.
void SetFittedText(const CShape& shape, const std::string& text) {
    // The text is written before its format, so that alignment, size and colour cover all of it.
    // Fitting is switched on last and starts from the full text at 20 points.
    const CTextRange range = shape.TextFrame().TextRange();
    range.Text(text);
    range.ParagraphFormat().Alignment(ppAlignLeft);
    const CFont font = range.Font();
    font.Size(kTextSize);
    font.Color().RGB(CPlaceholderSlideDesignerV1::COLOR_TITLE_TEXT);
    shape.TextFrame2().AutoSize(msoAutoSizeTextToFitShape);
}

}  // namespace

// Both layouts tag their title with the same value, so a title drawn by the second layout is found
// here as well.
std::optional<CShape> FindTitleOnSlide(const CSlide& slide) {
    return FindTitleOnSlideV2(slide);
}

std::optional<CShape> FindInteractionImageOnSlide(const CSlide& slide) {
    return FindFirstShapeOnSlide(slide, Tags::TAVIT_ELEMENT_TAG_INTERACTION_IMAGE_VALUE);
}

CPlaceholderSlideDesignerV1::CPlaceholderSlideDesignerV1(const CSlide& slide) : slide_(slide) {
    ComputeShapeBounds();
}

// Runs in the constructor; a later call reads the master's size again but moves no shape already
// drawn. On a 960 x 540 master the logo is 81.6 x 40.8 at (307.2, 48.6), which puts the shared
// centre line at 48.6 + 20.4 = 69.
void CPlaceholderSlideDesignerV1::ComputeShapeBounds() {
    const CMaster master = slide_.Master();
    const float W = master.Width();
    const float H = master.Height();
    const float logoHeight = 0.085f * W * 0.5f;
    const float centreLine = 0.09f * H + logoHeight / 2.0f;  // logo, reminder and mascot share it
    const float mascotSide = (0.13f * H) * 0.67f;

    logo_ = {0.32f * W, 0.09f * H, 0.085f * W, logoHeight};
    // Picture and title are both centred on half the slide's height: at 960 x 540 the picture runs
    // from 178.8 to 361.2 and the title from 202.5 to 337.5, around 270.
    interactionImage_ = {0.19f * W * 0.5f, 0.5f * H - 0.19f * W * 0.5f, 0.19f * W, 0.19f * W};
    title_ = {0.32f * W, 0.5f * H - 0.25f * H * 0.5f, 0.6f * W, 0.25f * H};
    footer_ = {0.32f * W, H - 65.0f, 0.6f * W, logoHeight};
    // The reminder ends 30 points before the right edge. At 960 wide that is 930, so its right
    // margin of 90 ends the text at 840, while the mascot begins at about 852.
    reminder_ = {0.5f * W + 15.0f, centreLine - 0.13f * H * 0.5f, 0.5f * W - 45.0f, 0.13f * H};
    mascot_ = {W - 45.0f - mascotSide + -0.33f * mascotSide, centreLine - 0.5f * mascotSide, mascotSide,
               mascotSide};
}

// A slide shows a background of its own only when it stops following the master's, so that is
// switched off before the fill is set. Hiding the master's shapes keeps its artwork off the slide.
void CPlaceholderSlideDesignerV1::ResetSlideBackground() const {
    slide_.FollowMasterBackground(false);
    slide_.DisplayMasterShapes(false);
    const CFillFormat fill = slide_.Background().Fill();
    Discard(fill.Solid());
    fill.ForeColor().RGB(kWhite);
}

void CPlaceholderSlideDesignerV1::InsertTavitLogo(const std::string& path) const {
    const std::optional<CShape> picture = AddPictureElement(
        slide_, path, logo_, "Tavit logo image file doesn't exist on the provided image path: %{public}s",
        "Unable to add a picture in InsertTavitLogo function.");
    if (picture)
        TagNewShape(*picture, Tags::TAVIT_ELEMENT_TAG_LOGO_VALUE,
                    "Unable to tag picture in InsertTavitLogo function.");
}

void CPlaceholderSlideDesignerV1::InsertInteractionImage(const std::string& interactionType,
                                                         const std::string& path,
                                                         const std::optional<RectangleF>& bounds) const {
    const std::optional<CShape> picture =
        AddPictureElement(slide_, path, bounds.value_or(interactionImage_),
                          "Interaction image file doesn't exist on the provided image path: %{public}s",
                          "Unable to add a picture in InsertInteractionImage function.");
    if (!picture)
        return;
    // The element tag lets an update find the picture again, and the second tag records which
    // interaction it shows. When the first write is refused the second is not tried, and the
    // picture stays on the slide.
    WriteShapeTags(*picture,
                   {{Tags::TAVIT_ELEMENT_TAG_NAME, Tags::TAVIT_ELEMENT_TAG_INTERACTION_IMAGE_VALUE},
                    {Tags::INTERACTION_TYPE_TAG_NAME, interactionType}},
                   "Unable to tag picture in InsertInteractionImage function.");
}

void CPlaceholderSlideDesignerV1::InsertTitle(const std::string& title, std::int32_t titleLength) const {
    const std::optional<CShape> shape = AddShapeElement(slide_, msoShapeRectangle, title_);
    if (!shape)
        return;
    // UpdateTitle and the timeline steps find the title only by this tag. A refused write is
    // logged and the title is still drawn.
    TagNewShape(*shape, Tags::TAVIT_ELEMENT_TAG_TITLE_VALUE, "Unable to tag title in InsertTitle function.");
    shape->Fill().Visible(false);
    shape->Line().ForeColor().RGB(-1);
    const CTextRange text = shape->TextFrame().TextRange();
    text.Text(title);
    text.ParagraphFormat().Alignment(ppAlignLeft);
    const CFont font = text.Font();
    font.Size(GetTitleFontSizeFromStrLen(titleLength));
    font.Bold(true);
    font.Color().RGB(COLOR_TITLE_TEXT);
}

float CPlaceholderSlideDesignerV1::GetTitleFontSizeFromStrLen(std::int32_t titleLength) {
    // Works out as 72 minus half the length: 60 characters give 42, capped to 36; 80 give 32; 75
    // give 34.5, rounded up to 35; from 96 on the minimum of 24 holds.
    const float size =
        TAVIT_TITLE_DEFAULT_SIZE +
        (TAVIT_TITLE_DEFAULT_SIZE - static_cast<float>(titleLength) * TAVIT_TITLE_SIZE_COEFICIENT);
    if (size > TAVIT_TITLE_DEFAULT_SIZE)
        return TAVIT_TITLE_DEFAULT_SIZE;
    return std::round(std::max(TAVIT_TITLE_MIN_SIZE, size));
}

void CPlaceholderSlideDesignerV1::InsertReminder(const std::string& text) const {
    const std::optional<CShape> shape = AddShapeElement(slide_, msoShapeRoundedRectangle, reminder_);
    if (!shape)
        return;
    TagNewShape(*shape, Tags::TAVIT_ELEMENT_TAG_REMINDER_VALUE,
                "Unable to tag shape in InsertReminder function.");
    const CFillFormat fill = shape->Fill();
    Discard(fill.Solid());
    fill.ForeColor().RGB(COLOR_REMINDER_BACKGROUND);
    shape->Line().Visible(false);
    const CTextFrame frame = shape->TextFrame();
    frame.MarginLeft(kReminderMarginLeft);
    frame.MarginRight(kReminderMarginRight);
    SetFittedText(*shape, text);
}

void CPlaceholderSlideDesignerV1::InsertMibboImage(const std::string& path) const {
    const std::optional<CShape> picture = AddPictureElement(
        slide_, path, mascot_, "Mibbo image file doesn't exist on the provided image path: %{public}s",
        "Unable to add a picture in InsertMibboImage function.");
    if (picture)
        TagNewShape(*picture, Tags::TAVIT_ELEMENT_TAG_MIBBO_VALUE,
                    "Unable to tag picture in InsertMibboImage function.");
}

void CPlaceholderSlideDesignerV1::InsertFooter(const std::string& text) const {
    const std::optional<CShape> shape = AddShapeElement(slide_, msoShapeRectangle, footer_);
    if (!shape)
        return;
    TagNewShape(*shape, Tags::TAVIT_ELEMENT_TAG_FOOTER_VALUE,
                "Unable to tag footer in InsertFooter function.");
    const CFillFormat fill = shape->Fill();
    Discard(fill.Solid());
    fill.ForeColor().RGB(kWhite);
    shape->Line().Visible(false);
    // SetFittedText gives the whole range the same size, so the larger bold sign is styled after
    // it. The sign is a single character to PowerPoint, hence Characters(1, 1).
    SetFittedText(*shape, std::string(kInfoSign) + " " + text);
    const CFont sign = shape->TextFrame().TextRange().Characters(1, 1).Font();
    sign.Size(kInfoSignSize);
    sign.Bold(true);
}

void CPlaceholderSlideDesignerV1::UpdateTitle(const std::string& title, std::int32_t titleLength) const {
    const std::optional<CShape> shape = FindTitleOnSlide(slide_);
    if (!shape) {
        InsertTitle(title, titleLength);
        return;
    }
    // Only the text is replaced; titleLength matters just for a title that has to be inserted.
    shape->TextFrame().TextRange().Text(title);
}

void CPlaceholderSlideDesignerV1::UpdateInteractionImage(const std::string& interactionType,
                                                         const std::string& path) const {
    // Checked before anything is deleted, so a missing file leaves the old picture on the slide.
    if (!FileExists(path)) {
        NATIVE_LOG_ERROR(g_log_app,
                         "Interaction image file doesn't exist on the provided image path: %{public}s",
                         path.c_str());
        return;
    }
    const std::optional<CShape> image = FindInteractionImageOnSlide(slide_);
    if (!image) {
        InsertInteractionImage(interactionType, path, std::nullopt);
        return;
    }
    // The new picture takes the old one's place and size, wherever the user moved it.
    const RectangleF box{image->Left(), image->Top(), image->Width(), image->Height()};
    NATIVE_LOG(g_log_app, OsLogType::Default, "Deleting existing interaction image shape");
    Discard(image->Delete());
    InsertInteractionImage(interactionType, path, box);
}

void CPlaceholderSlideDesignerV1::UpdateTimelineStepsForSlide(std::uint32_t steps) const {
    const std::optional<CShape> title = FindTitleOnSlide(slide_);
    // Without a tagged title nothing is rebuilt, and the effects already on the slide stay.
    if (!title)
        return;
    RebuildTimelineSteps(slide_, *title, steps, TAVIT_TITLE_EFFECT_DURATION);
}

HRESULT CPlaceholderSlideDesignerV1::SaveTavitDataToSlide(const TavitSlideMetadata* metadata) const {
    if (!metadata)
        throw std::invalid_argument("SaveTavitDataToSlide needs slide metadata.");
    return SaveSlideMetadata(slide_, *metadata);
}

}  // namespace tavit::native
