/*
 * Builds the second layout by scaling boxes from a fixed design canvas to the slide, and restyles
 * slides drawn earlier. Insert methods check file or colours first, then add the shape, style it
 * and return its Id. Text elements share one path: colours are checked, the whole text is written
 * and styled, then single stretches, and the font colour comes last. Updates look for shapes by
 * tag; title, corner and picture are also searched by position, and a match is tagged for the next
 * time. The footer band covers the places of the logo and info icon, so it has to be inserted
 * before them.
 */
#include "tavit/native/slides/CPlaceholderSlideDesignerV2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "tavit/native/objects/CActionSetting.h"
#include "tavit/native/objects/CActionSettings.h"
#include "tavit/native/objects/CAdjustments.h"
#include "tavit/native/objects/CColorFormat.h"
#include "tavit/native/objects/CFillFormat.h"
#include "tavit/native/objects/CFont.h"
#include "tavit/native/objects/CHyperlink.h"
#include "tavit/native/objects/CLineFormat.h"
#include "tavit/native/objects/CMaster.h"
#include "tavit/native/objects/CParagraphFormat.h"
#include "tavit/native/objects/CPlaceholderSlideTags.h"
#include "tavit/native/objects/CShapeRange.h"
#include "tavit/native/objects/CShapes.h"
#include "tavit/native/objects/CTextFrame.h"
#include "tavit/native/objects/CTextFrame2.h"
#include "tavit/native/objects/CTextRange.h"
#include "tavit/native/slides/CHexColor.h"
#include "tavit/native/slides/PlaceholderSlideSteps.h"

namespace tavit::native {
namespace {

using Tags = CPlaceholderSlideTags;

constexpr std::int32_t kNotMade = -1;
constexpr std::int32_t kShapeTypeAutoShape = msoAutoShape;
constexpr std::int32_t kShapeTypeGraphic = 28;  // a picture made from an SVG file
constexpr MsoAutoShapeType kAutoShapeTrapezoid = static_cast<MsoAutoShapeType>(3);
constexpr float kCornerRotation = 45.0f;

// The log lines of one text element in one operation; null where the operation has no such step.
struct TextElementTexts {
    const char* missingBackground;
    const char* badBackground;
    const char* badFontColor;
    const char* untagged;
    const char* noMouseClick;
    const char* noHyperlink;
};

constexpr TextElementTexts kTitleTexts{nullptr,
                                       nullptr,
                                       "Unable to insert title. The hex title font color is in wrong format.",
                                       "Unable to tag title in InsertTitle function.",
                                       "Unable to get mouse click action in title.",
                                       "Unable to get hyperlink in title."};
constexpr TextElementTexts kFooterInsertTexts{
    "Unable to insert footer. The hex background color has no value.",
    "Unable to insert footer. The hex background color is in wrong format.",
    "Unable to insert footer. The hex font color is in wrong format.",
    "Unable to tag footer in InsertFooter function.",
    "Unable to get mouse click action in placeholder footer.",
    "Unable to get hyperlink in placeholder footer."};
constexpr TextElementTexts kFooterUpdateTexts{
    "Unable to update footer. The hex background color has no value.",
    "Unable to update footer. The hex background color is in wrong format.",
    "Unable to update footer. The hex font color is in wrong format.",
    nullptr,
    kFooterInsertTexts.noMouseClick,
    kFooterInsertTexts.noHyperlink};
constexpr TextElementTexts kCornerInsertTexts{
    "Unable to insert corner. The hex background color has no value.",
    "Unable to insert corner. The hex background color is in wrong format.",
    "Unable to insert corner. The hex font color is in wrong format.",
    "Unable to tag corner in InsertCorner function.",
    "Unable to get mouse click action in corner.",
    "Unable to get hyperlink in placeholder corner."};
constexpr TextElementTexts kCornerUpdateTexts{
    "Unable to update corner. The hex background color has no value.",
    "Unable to update corner. The hex background color is in wrong format.",
    "Unable to update corner. The hex font color is in wrong format.",
    nullptr,
    kCornerInsertTexts.noMouseClick,
    kCornerInsertTexts.noHyperlink};

struct ElementColors {
    std::int32_t background = 0;  // only for elements with a fill
    std::int32_t font = 0;
};

// The colours of a text element, checked before anything is made; a failure is logged.
std::optional<ElementColors> CheckColors(const json::PlaceholderShape& shape, const TextElementTexts& texts,
                                         bool filled) {
    // Stops at the first problem, so one log line is written even when both colours are bad.
    // "#FF8000" becomes 255 + (128 << 8) + 0 = 0x0080FF, red in the lowest byte as PowerPoint
    // expects.
    ElementColors colors;
    if (filled) {
        if (!shape.backgroundColor) {
            NATIVE_LOG_ERROR(g_log_app, "%{public}s", texts.missingBackground);
            return std::nullopt;
        }
        const std::optional<std::int32_t> background = CHexColor(*shape.backgroundColor).ToOleColor();
        if (!background) {
            NATIVE_LOG_ERROR(g_log_app, "%{public}s", texts.badBackground);
            return std::nullopt;
        }
        colors.background = *background;
    }
    const std::optional<std::int32_t> font = CHexColor(shape.fontColor).ToOleColor();
    if (!font) {
        NATIVE_LOG_ERROR(g_log_app, "%{public}s", texts.badFontColor);
        return std::nullopt;
    }
    colors.font = *font;
    return colors;
}

// The styled and linked stretches, in list order; false (logged) when a link could not be set.
bool ApplyTextRanges(const CShape& shape, const std::vector<json::TextRange>& ranges,
                     const TextElementTexts& texts) {
    if (ranges.empty())
        return true;
    // Ranges are applied one after another, so where two overlap the later one wins. A link that
    // cannot be set ends the loop: stretches before it keep their style, and those after it are
    // not touched.
    const CTextRange whole = shape.TextFrame().TextRange();
    for (const json::TextRange& range : ranges) {
        // Positions are zero-based in the document and one-based in PowerPoint.
        const auto first = static_cast<int>(
            std::min<std::int64_t>(std::int64_t{range.start} + 1, std::numeric_limits<std::int32_t>::max()));
        const CTextRange characters = whole.Characters(first, range.length);
        if (range.fontSize)
            characters.Font().Size(*range.fontSize);
        if (range.fontBold)
            characters.Font().Bold(*range.fontBold);
        if (!range.link)
            continue;
        // PowerPoint keeps a text link as the hyperlink of the stretch's mouse click action, so
        // the action has to be fetched before the address can be set.
        const std::optional<CActionSetting> click = characters.ActionSettings().Item(ppMouseClick);
        if (!click) {
            NATIVE_LOG_ERROR(g_log_app, "%{public}s", texts.noMouseClick);
            return false;
        }
        const std::optional<CHyperlink> hyperlink = click->Hyperlink();
        if (!hyperlink) {
            NATIVE_LOG_ERROR(g_log_app, "%{public}s", texts.noHyperlink);
            return false;
        }
        hyperlink->Address(*range.link);
    }
    return true;
}

// Text ranges, then the colour of the whole text; false when a text range ended the element.
bool FinishText(const CShape& shape, const json::PlaceholderShape& content, std::int32_t fontColor,
                const TextElementTexts& texts) {
    // Must follow the styling of the whole text, which would otherwise overwrite the size and
    // weight of single stretches.
    if (!ApplyTextRanges(shape, content.textRanges, texts))
        return false;
    // Set after the links and over the whole text, so linked stretches are given the element's
    // colour too. When a link failed, this is not reached.
    shape.TextFrame().TextRange().Font().Color().RGB(fontColor);
    return true;
}

void StyleFooter(const CShape& shape, const json::PlaceholderShape& content, const ElementColors& colors,
                 const DesignScaler& scaler) {
    const CFillFormat fill = shape.Fill();
    fill.Visible(true);
    fill.ForeColor().RGB(colors.background);
    shape.Line().Visible(false);
    // The margins keep the text between the icon and the logo. In design units the icon ends at 16
    // + 16 = 32 and the text starts at 40; the text ends at 658 - 100 = 558 and the logo starts at
    // 580. Of the band's height of 56, 31 units remain for the text.
    const CTextFrame frame = shape.TextFrame();
    frame.MarginTop(scaler.ScaleVertically(14));
    frame.MarginRight(scaler.ScaleHorizontally(100));
    frame.MarginBottom(scaler.ScaleVertically(11));
    frame.MarginLeft(scaler.ScaleHorizontally(40));
    const CTextRange text = frame.TextRange();
    text.Text(content.text);
    text.ParagraphFormat().Alignment(ppAlignLeft);
    const CFont font = text.Font();
    font.Bold(content.fontBold);
    font.Size(content.fontSize);
    // Fitting is switched on after text and size are set. The stretches styled later by FinishText
    // may still change sizes inside the fitted text.
    shape.TextFrame2().AutoSize(msoAutoSizeTextToFitShape);
}

// Kept apart from the text styling because InsertCorner sets the trapezoid's adjustment between
// the two. The updates call both in the same order.
void StyleCornerFill(const CShape& shape, const ElementColors& colors) {
    const CFillFormat fill = shape.Fill();
    fill.Visible(true);
    fill.ForeColor().RGB(colors.background);
    shape.Line().Visible(false);
}

void StyleCornerText(const CShape& shape, const json::PlaceholderShape& content) {
    const CTextFrame frame = shape.TextFrame();
    // The ribbon is low, so the text starts at its upper edge and no height is spent on margins.
    frame.VerticalAnchor(msoAnchorTop);
    frame.MarginTop(0.0f);
    frame.MarginBottom(0.0f);
    const CTextRange text = frame.TextRange();
    text.Text(content.text);
    const CFont font = text.Font();
    font.Size(content.fontSize);
    font.Bold(content.fontBold);
    shape.TextFrame2().AutoSize(msoAutoSizeTextToFitShape);
}

// Takes the larger of the two scales, so one distance serves both directions. On a 960 x 540 slide
// 4 units allow about 5.8 points; on 720 x 540 they allow the same, because the vertical scale
// decides.
float Tolerance(const DesignScaler& scaler, std::int32_t designUnits) {
    return std::max(scaler.ScaleHorizontally(designUnits), scaler.ScaleVertically(designUnits));
}

// All four values must match, so a shape the user moved or resized by more than the tolerance is
// not taken for an element of the layout.
bool LiesAt(const CShape& shape, const RectangleF& box, float tolerance) {
    return ApproximatelyEqual(shape.Left(), box.left, tolerance) &&
           ApproximatelyEqual(shape.Top(), box.top, tolerance) &&
           ApproximatelyEqual(shape.Width(), box.width, tolerance) &&
           ApproximatelyEqual(shape.Height(), box.height, tolerance);
}

// Every shape of the slide, back to front, that `matches`; stops after the first when `firstOnly`.
template <typename Matches>
std::vector<CShape> FindByGeometry(const CSlide& slide, bool firstOnly, Matches matches) {
    std::vector<CShape> found;
    // In the visitor, true means go on: shapes that do not match are passed over, and a match ends
    // the walk only when one is enough. Tagging is left to the callers, after the walk.
    ForEachShape(slide, [&](const CShape& shape) {
        if (!matches(shape))
            return true;
        found.push_back(shape);
        return !firstOnly;
    });
    return found;
}

// The shapes are returned whether or not the tag could be written, so the current update still
// reaches them. One left untagged is searched by position again next time.
std::vector<CShape> TagAll(std::vector<CShape> shapes, const char* value) {
    for (const CShape& shape : shapes)
        TagPlaceholderShape(shape, value);
    return shapes;
}

}  // namespace

RectangleF PlaceholderLayoutV2::Bounds(const DesignScaler& scaler, const DesignBox& box) {
    // Design boxes list top before left, while the resulting rectangle has left first; passing the
    // box by its field names here keeps the two orders from being mixed up.
    return scaler.GetBoundsFromDesignLayout(box.width, box.height, box.top, box.left, box.keepAspectRatio);
}

RectangleF PlaceholderLayoutV2::CornerBounds(const DesignScaler& scaler, float masterWidth) {
    // Rotation turns a shape around its centre, so the centre is placed first: (w - h) * root2 / 4
    // in from the right edge and as far down from the top. The long lower edge then ends exactly
    // on the slide's top and right edges. At scale 1 on a 658 wide master, w = 180 and h = 42 put
    // the centre 48.8 from both edges, giving left = 519.2 and top = 27.8.
    const RectangleF size = Bounds(scaler, kCornerSize);
    const double W = masterWidth;
    const double w = size.width;
    const double h = size.height;
    const double root2 = std::sqrt(2.0);
    const double left = W - w / root2 + h * root2 / 4.0 + w * root2 / 4.0 - w / 2.0;
    const double top = w * root2 / 4.0 - h * root2 / 4.0 - h / 2.0;
    return {static_cast<float>(left), static_cast<float>(top), size.width, size.height};
}

std::optional<CShape> FindLegacyTitleOnSlideV2(const CSlide& slide, const DesignScaler& scaler) {
    const RectangleF box = PlaceholderLayoutV2::Bounds(scaler, PlaceholderLayoutV2::kTitle);
    const float tolerance = Tolerance(scaler, 4);
    // A text frame is required because the update writes text into the shape. The search ends at
    // the backmost match, as the search by tag does.
    std::vector<CShape> found = FindByGeometry(slide, true, [&](const CShape& shape) {
        return shape.Type() == kShapeTypeAutoShape && shape.HasTextFrame() && LiesAt(shape, box, tolerance);
    });
    if (found.empty())
        return std::nullopt;
    // Tagging here also makes the title visible to UpdateTimelineStepsForSlide, which searches by
    // tag only.
    TagPlaceholderShape(found.front(), Tags::TAVIT_ELEMENT_TAG_TITLE_VALUE);
    return found.front();
}

std::vector<CShape> FindLegacyInteractionImagesOnSlideV2(const CSlide& slide, const DesignScaler& scaler) {
    const RectangleF box = PlaceholderLayoutV2::Bounds(scaler, PlaceholderLayoutV2::kInteractionImage);
    const float tolerance = Tolerance(scaler, 4);
    // Looks for an AutoShape and not a picture, because this layout draws the interaction picture
    // as a rectangle with a picture fill.
    return TagAll(FindByGeometry(slide, false,
                                 [&](const CShape& shape) {
                                     return shape.Type() == kShapeTypeAutoShape &&
                                            LiesAt(shape, box, tolerance);
                                 }),
                  Tags::TAVIT_ELEMENT_TAG_INTERACTION_IMAGE_VALUE);
}

std::vector<CShape> FindLegacyCornersOnSlideV2(const CSlide& slide, const DesignScaler& scaler) {
    const RectangleF box = PlaceholderLayoutV2::CornerBounds(scaler, slide.Master().Width());
    const float tolerance = Tolerance(scaler, 6);
    // PowerPoint reports the place and size of a rotated shape as they are before rotation, so
    // they can be compared with the unrotated box. The angle is checked separately, to within one
    // degree.
    return TagAll(FindByGeometry(slide, false,
                                 [&](const CShape& shape) {
                                     return shape.Type() == kShapeTypeAutoShape &&
                                            ApproximatelyEqual(shape.Rotation(), kCornerRotation, 1.0f) &&
                                            shape.HasTextFrame() && LiesAt(shape, box, tolerance);
                                 }),
                  Tags::TAVIT_ELEMENT_TAG_CORNER_VALUE);
}

namespace {

// The size is read once, when the designer is made; the scaler does not follow a later change of
// the master.
DesignScaler ScalerFor(const CSlide& slide) {
    const CMaster master = slide.Master();
    return DesignScaler(PlaceholderLayoutV2::kDesignWidth, PlaceholderLayoutV2::kDesignHeight, master.Width(),
                        master.Height());
}

}  // namespace

CPlaceholderSlideDesignerV2::CPlaceholderSlideDesignerV2(const CSlide& slide)
    : slide_(slide), scaler_(ScalerFor(slide)) {}

void CPlaceholderSlideDesignerV2::ResetSlideBackground(const std::string& color) const {
    // The colour is read before the slide is touched, so a bad one leaves the background as it
    // was.
    const std::optional<std::int32_t> rgb = CHexColor(color).ToOleColor();
    if (!rgb) {
        NATIVE_LOG_ERROR(g_log_app,
                         "Unable to reset slide background. The hex background color is in wrong format.");
        return;
    }
    slide_.FollowMasterBackground(false);
    slide_.DisplayMasterShapes(false);
    const CFillFormat fill = slide_.Background().Fill();
    Discard(fill.Solid());
    fill.ForeColor().RGB(*rgb);
}

std::int32_t CPlaceholderSlideDesignerV2::InsertTavitLogo(const std::string& path) const {
    if (!FileExists(path)) {
        NATIVE_LOG_ERROR(g_log_app,
                         "Tavit logo image file doesn't exist on the provided image path: %{public}s",
                         path.c_str());
        return kNotMade;
    }
    // The box keeps its aspect ratio, so a slide of other proportions than the canvas does not
    // stretch the logo. No tag is written: the returned Id is what the caller has to find it by.
    const RectangleF box = PlaceholderLayoutV2::Bounds(scaler_, PlaceholderLayoutV2::kLogo);
    const std::optional<CShape> picture =
        slide_.Shapes()->AddPicture(path, false, true, box.left, box.top, box.width, box.height);
    if (!picture) {
        NATIVE_LOG_ERROR(g_log_app, "Unable to add a picture in InsertTavitLogo function.");
        return kNotMade;
    }
    return picture->Id();
}

std::int32_t CPlaceholderSlideDesignerV2::InsertInteractionImage(
    const std::string& interactionType, const std::string& path,
    const std::optional<RectangleF>& bounds) const {
    if (!FileExists(path)) {
        NATIVE_LOG_ERROR(g_log_app,
                         "Interaction image file doesn't exist on the provided image path: %{public}s",
                         path.c_str());
        return kNotMade;
    }
    const RectangleF box =
        bounds.value_or(PlaceholderLayoutV2::Bounds(scaler_, PlaceholderLayoutV2::kInteractionImage));
    // A rectangle filled with the picture, not a picture shape: an update can then change the fill
    // and keep the shape with its Id, place and size.
    const std::optional<CShape> shape =
        slide_.Shapes()->AddShape(msoShapeRectangle, box.left, box.top, box.width, box.height);
    if (!shape)
        return kNotMade;
    Discard(shape->Fill().UserPicture(path));
    HideShapeLine(*shape);
    // Unlike for the text elements, a refused tag makes the result -1 here. The rectangle itself
    // stays on the slide.
    if (!WriteShapeTags(*shape,
                        {{Tags::TAVIT_ELEMENT_TAG_NAME, Tags::TAVIT_ELEMENT_TAG_INTERACTION_IMAGE_VALUE},
                         {Tags::INTERACTION_TYPE_TAG_NAME, interactionType}},
                        "Unable to tag picture in InsertInteractionImage function."))
        return kNotMade;
    return shape->Id();
}

std::int32_t CPlaceholderSlideDesignerV2::InsertTitle(const json::PlaceholderShape& content) const {
    // No fill is drawn, so only the font colour is checked and a background colour in the content
    // is ignored.
    const std::optional<ElementColors> colors = CheckColors(content, kTitleTexts, false);
    if (!colors)
        return kNotMade;
    const RectangleF box = PlaceholderLayoutV2::Bounds(scaler_, PlaceholderLayoutV2::kTitle);
    const std::optional<CShape> shape =
        slide_.Shapes()->AddShape(msoShapeRectangle, box.left, box.top, box.width, box.height);
    if (!shape)
        return kNotMade;
    TagNewShape(*shape, Tags::TAVIT_ELEMENT_TAG_TITLE_VALUE, kTitleTexts.untagged);
    shape->Fill().Visible(false);
    HideShapeLine(*shape);
    const CTextRange text = shape->TextFrame().TextRange();
    text.Text(content.text);
    text.ParagraphFormat().Alignment(ppAlignLeft);
    const CFont font = text.Font();
    font.Size(content.fontSize);
    font.Bold(content.fontBold);
    // A link that fails turns the result into -1, although the title is already on the slide with
    // its text and tag.
    if (!FinishText(*shape, content, colors->font, kTitleTexts))
        return kNotMade;
    return shape->Id();
}

std::int32_t CPlaceholderSlideDesignerV2::InsertFooter(const json::PlaceholderShape& content) const {
    const std::optional<ElementColors> colors = CheckColors(content, kFooterInsertTexts, true);
    if (!colors)
        return kNotMade;
    const RectangleF box = PlaceholderLayoutV2::Bounds(scaler_, PlaceholderLayoutV2::kFooter);
    const std::optional<CShape> shape =
        slide_.Shapes()->AddShape(msoShapeRectangle, box.left, box.top, box.width, box.height);
    if (!shape)
        return kNotMade;
    // UpdateFooter finds the band by this tag alone and has no search by position. A refused tag
    // is logged and the band is still styled.
    TagNewShape(*shape, Tags::TAVIT_ELEMENT_TAG_FOOTER_VALUE, kFooterInsertTexts.untagged);
    StyleFooter(*shape, content, *colors, scaler_);
    if (!FinishText(*shape, content, colors->font, kFooterInsertTexts))
        return kNotMade;
    return shape->Id();
}

std::int32_t CPlaceholderSlideDesignerV2::InsertFooterInfoIcon(const std::string& path) const {
    if (!FileExists(path)) {
        NATIVE_LOG_ERROR(g_log_app,
                         "Info icon image file doesn't exist on the provided image path: %{public}s",
                         path.c_str());
        return kNotMade;
    }
    const RectangleF box = PlaceholderLayoutV2::Bounds(scaler_, PlaceholderLayoutV2::kFooterInfoIcon);
    const std::optional<CShape> picture =
        slide_.Shapes()->AddPicture(path, false, true, box.left, box.top, box.width, box.height);
    if (!picture) {
        NATIVE_LOG_ERROR(g_log_app,
                         "Unable to add a picture in InsertAppMustBeInstalledReminderInfoIcon function.");
        return kNotMade;
    }
    return picture->Id();
}

std::int32_t CPlaceholderSlideDesignerV2::InsertCorner(const json::PlaceholderShape& content) const {
    const std::optional<ElementColors> colors = CheckColors(content, kCornerInsertTexts, true);
    if (!colors)
        return kNotMade;
    const RectangleF box = PlaceholderLayoutV2::CornerBounds(scaler_, slide_.Master().Width());
    const std::optional<CShape> shape =
        slide_.Shapes()->AddShape(kAutoShapeTrapezoid, box.left, box.top, box.width, box.height);
    if (!shape)
        return kNotMade;
    TagNewShape(*shape, Tags::TAVIT_ELEMENT_TAG_CORNER_VALUE, kCornerInsertTexts.untagged);
    // The box was computed for the unrotated ribbon; turning it around its centre moves it across
    // the corner.
    shape->Rotation(kCornerRotation);
    StyleCornerFill(*shape, *colors);
    const std::optional<CAdjustments> adjustments = shape->Adjustments();
    if (!adjustments)
        return kNotMade;
    // An adjustment of 1 insets the short edge at each end by the ribbon's height, which gives the
    // slanted ends 45 degrees. After the rotation they lie along the slide's top and right edges.
    adjustments->Item(1, 1.0f);
    StyleCornerText(*shape, content);
    if (!FinishText(*shape, content, colors->font, kCornerInsertTexts))
        return kNotMade;
    return shape->Id();
}

// An element missing from the content is left as it is, not removed. Each update stands alone, so
// a bad colour in one does not hold up the next. The interaction picture and the speaker notes are
// not handled here.
void CPlaceholderSlideDesignerV2::UpdateContent(const json::PowerpointSlideContentV2& content) const {
    ResetSlideBackground(content.slideBackgroundColor);
    if (content.title)
        UpdateTitle(*content.title);
    if (content.footer)
        UpdateFooter(*content.footer);
    if (content.corner)
        UpdateCorner(*content.corner);
}

void CPlaceholderSlideDesignerV2::UpdateTitle(const json::PlaceholderShape& content) const {
    // The tag is tried first, because it still finds a title the user moved; the position serves
    // only slides without one.
    std::optional<CShape> title = FindTitleOnSlideV2(slide_);
    if (!title)
        title = FindLegacyTitleOnSlideV2(slide_, scaler_);
    if (!title) {
        InsertTitle(content);
        return;
    }
    title->Fill().Visible(false);
    HideShapeLine(*title);
    const CTextRange text = title->TextFrame().TextRange();
    text.Text(content.text);
    const CFont font = text.Font();
    font.Size(content.fontSize);
    font.Bold(content.fontBold);
    // Read after the rest is written: with a bad colour the new text, size and weight stay and the
    // colour is not set. InsertTitle, in contrast, makes nothing in that case.
    const std::optional<std::int32_t> color = CHexColor(content.fontColor).ToOleColor();
    if (!color) {
        NATIVE_LOG_ERROR(g_log_app, "Unable to update title. The hex title font color is in wrong format.");
        return;
    }
    font.Color().RGB(*color);
}

void CPlaceholderSlideDesignerV2::UpdateFooter(const json::PlaceholderShape& content) const {
    const std::optional<ElementColors> colors = CheckColors(content, kFooterUpdateTexts, true);
    if (!colors)
        return;
    // A footer that is not found is logged and not inserted, so one the user deleted does not come
    // back with an update.
    const std::vector<CShape> footers = FindShapesOnSlideV2(slide_, Tags::TAVIT_ELEMENT_TAG_FOOTER_VALUE);
    if (footers.empty()) {
        NATIVE_LOG_INFO(g_log_app, "Unable to find tagged footer shape on V2 placeholder slide.");
        return;
    }
    for (const CShape& footer : footers) {
        StyleFooter(footer, content, *colors, scaler_);
        // A failed link ends the whole update, and footers further forward keep their old content.
        if (!FinishText(footer, content, colors->font, kFooterUpdateTexts))
            return;
    }
}

void CPlaceholderSlideDesignerV2::UpdateCorner(const json::PlaceholderShape& content) const {
    const std::optional<ElementColors> colors = CheckColors(content, kCornerUpdateTexts, true);
    if (!colors)
        return;
    std::vector<CShape> corners = FindShapesOnSlideV2(slide_, Tags::TAVIT_ELEMENT_TAG_CORNER_VALUE);
    // Corners found by position get their tag here. As with the footer, none is inserted when both
    // searches fail.
    if (corners.empty())
        corners = FindLegacyCornersOnSlideV2(slide_, scaler_);
    if (corners.empty()) {
        NATIVE_LOG_INFO(g_log_app, "Unable to find corner shape on V2 placeholder slide.");
        return;
    }
    for (const CShape& corner : corners) {
        // Place, rotation and adjustment are not written again, so a ribbon the user moved stays
        // where it is.
        StyleCornerFill(corner, *colors);
        StyleCornerText(corner, content);
        if (!FinishText(corner, content, colors->font, kCornerUpdateTexts))
            return;
    }
}

void CPlaceholderSlideDesignerV2::UpdateInteractionImage(const std::string& interactionType,
                                                         const std::string& path) const {
    // Comes before the clean-up and deletion below, so a missing file changes nothing on the
    // slide.
    if (!FileExists(path)) {
        NATIVE_LOG_ERROR(g_log_app,
                         "Interaction image file doesn't exist on the provided image path: %{public}s",
                         path.c_str());
        return;
    }
    std::vector<CShape> images = FindInteractionImagesOnSlideV2(slide_);
    if (images.empty())
        images = FindLegacyInteractionImagesOnSlideV2(slide_, scaler_);
    if (images.size() >= 2) {
        NATIVE_LOG_INFO(g_log_app,
                        "Multiple interaction images detected. Removing all but the last in z-order");
        // The list runs back to front, so the frontmost picture goes first and the backmost is
        // kept: of A, B and C from the back, C and then B are deleted.
        while (images.size() > 1) {
            Discard(images.back().Delete());
            images.pop_back();
        }
    }
    if (images.empty()) {
        InsertInteractionImage(interactionType, path, std::nullopt);
        return;
    }
    const CShape& image = images.front();
    if (image.Type() == kShapeTypeGraphic) {
        // A graphic cannot take a picture fill: a new image takes the design box.
        Discard(image.Delete());
        InsertInteractionImage(interactionType, path, std::nullopt);
        return;
    }
    Discard(image.Fill().UserPicture(path));
    HideShapeLine(image);
    // The element tag is not written again, since the shape was found by it or has just been given
    // it by the search by position. Only the interaction type can have changed.
    WriteShapeTags(image, {{Tags::INTERACTION_TYPE_TAG_NAME, interactionType}},
                   "Unable to tag interaction image in UpdateInteractionImage function.");
}

void CPlaceholderSlideDesignerV2::UpdateTimelineStepsForSlide(std::uint32_t steps) const {
    // Searches by tag only, so for an untagged title UpdateTitle has to run first. Without a title
    // the existing effects stay.
    const std::optional<CShape> title = FindTitleOnSlideV2(slide_);
    if (!title)
        return;
    RebuildTimelineSteps(slide_, *title, steps, TAVIT_TITLE_EFFECT_DURATION);
}

HRESULT CPlaceholderSlideDesignerV2::SaveTavitDataToSlide(const TavitSlideMetadata* metadata) const {
    // Only the record itself must be present; a null text inside it is allowed and leaves its tag
    // unchanged.
    if (!metadata)
        throw std::invalid_argument("SaveTavitDataToSlide needs slide metadata.");
    return SaveSlideMetadata(slide_, *metadata);
}

}  // namespace tavit::native
