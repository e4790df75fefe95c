#include "tavit/native/slides/SlideTextReaders.h"

#include "tavit/native/objects/CPlaceholderSlideTags.h"
#include "tavit/native/objects/CShape.h"
#include "tavit/native/objects/CShapes.h"
#include "tavit/native/objects/CSlide.h"
#include "tavit/native/objects/CTags.h"
#include "tavit/native/objects/CTextFrame.h"
#include "tavit/native/objects/CTextRange.h"

namespace tavit::native {

namespace {

// The first answer `read` gives for the tags of the slide's shapes, in shape order; shapes PowerPoint does
// not hand out and shapes without tags are skipped.
template <typename Read>
std::optional<std::string> FirstOverShapeTags(const CSlide& slide, Read read) {
    const std::optional<CShapes> shapes = slide.Shapes();
    if (!shapes)
        return std::nullopt;
    const std::int32_t count = shapes->Count();
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::optional<CShape> shape = shapes->Item(i);
        if (!shape)
            continue;
        const std::optional<CTags> tags = shape->Tags();
        if (!tags)
            continue;
        if (std::optional<std::string> found = read(*shape, *tags))
            return found;
    }
    return std::nullopt;
}

}  // namespace

std::string GetTextFromTextFrame(const CShape& shape) {
    const std::optional<CTextFrame> frame = shape.TextFrameOptional();
    if (!frame)
        return {};
    const std::optional<CTextRange> range = frame->TextRangeOptional();
    if (!range)
        return {};
    return range->Text().value_or(std::string());
}

std::optional<std::string> ReadTavitTitleFromSlide(const CSlide& slide) {
    return FirstOverShapeTags(slide,
                              [](const CShape& shape, const CTags& tags) -> std::optional<std::string> {
                                  if (tags.Item(CPlaceholderSlideTags::TAVIT_ELEMENT_TAG_NAME) !=
                                      CPlaceholderSlideTags::TAVIT_ELEMENT_TAG_TITLE_VALUE)
                                      return std::nullopt;
                                  return GetTextFromTextFrame(shape);
                              });
}

std::optional<std::string> ReadTavitInteractionTypeFromSlide(const CSlide& slide) {
    // Item gives no value for an empty tag, so the first value found is never empty.
    return FirstOverShapeTags(slide, [](const CShape&, const CTags& tags) {
        return tags.Item(CPlaceholderSlideTags::INTERACTION_TYPE_TAG_NAME);
    });
}

}  // namespace tavit::native
