#include "tavit/native/slides/PlaceholderSlideShapes.h"

#include <cmath>

#include "tavit/native/objects/CColorFormat.h"
#include "tavit/native/objects/CLineFormat.h"
#include "tavit/native/objects/CPlaceholderSlideTags.h"
#include "tavit/native/objects/CShapes.h"
#include "tavit/native/objects/CTags.h"

namespace tavit::native {
namespace {

// Walks the slide's shapes back to front; `visit` returns false to stop.
template <typename Visit>
void ForEachTaggedShape(const CSlide& slide, const std::string& value, Visit visit) {
    const CShapes shapes = *slide.Shapes();
    const std::int32_t count = shapes.Count();
    for (std::int32_t index = 1; index <= count; ++index) {
        const std::optional<CShape> shape = shapes.Item(index);
        if (!shape)
            continue;
        const std::optional<CTags> tags = shape->Tags();
        if (!tags)
            continue;
        const std::optional<std::string> tag = tags->Item(CPlaceholderSlideTags::TAVIT_ELEMENT_TAG_NAME);
        if (tag && *tag == value && !visit(*shape))
            return;
    }
}

}  // namespace

bool ApproximatelyEqual(float a, float b, float tolerance) {
    return std::fabs(a - b) <= tolerance;  // every comparison with NaN is false
}

void HideShapeLine(const CShape& shape) {
    const CLineFormat line = shape.Line();
    line.Visible(false);
    line.ForeColor().RGB(-1);
}

bool WriteShapeTags(const CShape& shape, std::initializer_list<ShapeTag> tags, const char* untagged) {
    const std::optional<CTags> shapeTags = shape.Tags();
    if (!shapeTags) {
        NATIVE_LOG_ERROR(g_log_app, "%{public}s", untagged);
        return false;
    }
    for (const ShapeTag& tag : tags) {
        if (const HRESULT hr = TakeResultCode(shapeTags->Add(tag.name, tag.value)); FAILED(hr)) {
            NATIVE_LOG_ERROR(g_log_app, "%{public}s", untagged);
            NATIVE_LOG_ERROR(g_log_app, "PowerPoint refused the shape tag %{public}s. hr=0x%X", tag.name,
                             static_cast<unsigned>(hr));
            return false;
        }
    }
    return true;
}

bool TagNewShape(const CShape& shape, const char* value, const char* untagged) {
    return WriteShapeTags(shape, {{CPlaceholderSlideTags::TAVIT_ELEMENT_TAG_NAME, value}}, untagged);
}

bool TagPlaceholderShape(const CShape& shape, const std::string& value) {
    return WriteShapeTags(shape, {{CPlaceholderSlideTags::TAVIT_ELEMENT_TAG_NAME, value}},
                          "Unable to tag legacy placeholder shape.");
}

std::vector<CShape> FindShapesOnSlideV2(const CSlide& slide, const std::string& value) {
    std::vector<CShape> found;
    ForEachTaggedShape(slide, value, [&](const CShape& shape) {
        found.push_back(shape);
        return true;
    });
    return found;
}

std::optional<CShape> FindTitleOnSlideV2(const CSlide& slide) {
    std::optional<CShape> title;
    ForEachTaggedShape(slide, CPlaceholderSlideTags::TAVIT_ELEMENT_TAG_TITLE_VALUE, [&](const CShape& shape) {
        title.emplace(shape);
        return false;
    });
    return title;
}

std::vector<CShape> FindInteractionImagesOnSlideV2(const CSlide& slide) {
    return FindShapesOnSlideV2(slide, CPlaceholderSlideTags::TAVIT_ELEMENT_TAG_INTERACTION_IMAGE_VALUE);
}

}  // namespace tavit::native
