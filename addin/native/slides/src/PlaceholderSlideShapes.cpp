/*
 * Marks shapes with a tag and finds them again later by that tag's value. The writing helpers go
 * through WriteShapeTags, and the searches share one walk, ForEachTaggedShape, whose visitor
 * decides whether to collect every match or stop at the first. Nothing is cached between calls, so
 * each search reads the slide's current shapes and tags.
 */
#include "tavit/native/slides/PlaceholderSlideShapes.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "tavit/native/objects/CColorFormat.h"
#include "tavit/native/objects/CLineFormat.h"
#include "tavit/native/objects/CPlaceholderSlideTags.h"
#include "tavit/native/objects/CTags.h"

namespace tavit::native {
namespace {

// Walks the shapes tagged `value`, back to front; `visit` returns false to stop. Shapes without a Tags
// object are skipped.
template <typename Visit>
void ForEachTaggedShape(const CSlide& slide, const std::string& value, Visit visit) {
    ForEachShape(slide, [&](const CShape& shape) {
        const std::optional<CTags> tags = shape.Tags();
        if (!tags)
            return true;
        const std::optional<std::string> tag = tags->Item(CPlaceholderSlideTags::TAVIT_ELEMENT_TAG_NAME);
        // A shape with no such tag, or with another value, yields true without reaching `visit`,
        // so the walk goes on. For a match, the visitor's own answer decides.
        return !(tag && *tag == value) || visit(shape);
    });
}

}  // namespace

bool FileExists(const std::string& path) {
    std::error_code error;
    // Passing an error code makes a lookup that fails, for example for lack of access, return
    // false instead of throwing.
    return std::filesystem::exists(std::filesystem::path(path), error);
}

// The tolerance is inclusive: 1.0 and 1.5 match at 0.5. Two equal infinities do not match, because
// their difference is NaN.
bool ApproximatelyEqual(float a, float b, float tolerance) {
    return std::fabs(a - b) <= tolerance;  // every comparison with NaN is false
}

void HideShapeLine(const CShape& shape) {
    const CLineFormat line = shape.Line();
    line.Visible(false);
    line.ForeColor().RGB(-1);
}

// Returns true once every tag is added, and at once for an empty list. The first refusal ends the
// loop, and tags added before it stay on the shape, so false does not mean the shape is unchanged.
// `untagged` is the caller's message, logged on either kind of failure.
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

// Matches come in the order of the walk, back to front, and the vector is empty when nothing
// matches.
std::vector<CShape> FindShapesOnSlideV2(const CSlide& slide, const std::string& value) {
    std::vector<CShape> found;
    ForEachTaggedShape(slide, value, [&](const CShape& shape) {
        found.push_back(shape);
        return true;
    });
    return found;
}

// When several shapes carry the value, the one furthest back wins, because the visitor ends the
// walk at its first call. No match gives an empty optional.
std::optional<CShape> FindFirstShapeOnSlide(const CSlide& slide, const std::string& value) {
    std::optional<CShape> first;
    ForEachTaggedShape(slide, value, [&](const CShape& shape) {
        first.emplace(shape);
        return false;
    });
    return first;
}

std::optional<CShape> FindTitleOnSlideV2(const CSlide& slide) {
    return FindFirstShapeOnSlide(slide, CPlaceholderSlideTags::TAVIT_ELEMENT_TAG_TITLE_VALUE);
}

std::vector<CShape> FindInteractionImagesOnSlideV2(const CSlide& slide) {
    return FindShapesOnSlideV2(slide, CPlaceholderSlideTags::TAVIT_ELEMENT_TAG_INTERACTION_IMAGE_VALUE);
}

}  // namespace tavit::native
