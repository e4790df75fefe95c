// Finding, tagging and styling the elements of placeholder slides; shared by both slide designers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tavit/native/objects/CShape.h"
#include "tavit/native/objects/CShapes.h"
#include "tavit/native/objects/CSlide.h"

namespace tavit::native {

// True when a picture file is at `path` (a path that cannot be checked counts as none).
bool FileExists(const std::string& path);

// Walks the slide's shapes back to front (PowerPoint's z-order), skipping items PowerPoint does not hand
// out; `visit` returns false to stop. Throws when the slide has no Shapes.
template <typename Visit>
void ForEachShape(const CSlide& slide, Visit visit) {
    const CShapes shapes = *slide.Shapes();
    const std::int32_t count = shapes.Count();
    for (std::int32_t index = 1; index <= count; ++index) {
        const std::optional<CShape> shape = shapes.Item(index);
        if (shape && !visit(*shape))
            return;
    }
}

// True when a and b differ by at most the tolerance; false when either is NaN.
bool ApproximatelyEqual(float a, float b, float tolerance);

// Hides the outline: Line.Visible false and the line colour -1.
void HideShapeLine(const CShape& shape);

// One tag of a shape.
struct ShapeTag {
    const char* name;
    std::string value;
};

// Writes the tags in order. Tags.Add replaces a tag of the same name, so nothing is deleted first: a
// refused write leaves the earlier value. False, with `untagged` logged, when the shape has no Tags or
// PowerPoint refuses a write (the rest are not tried).
bool WriteShapeTags(const CShape& shape, std::initializer_list<ShapeTag> tags, const char* untagged);
// Tags a new element of a placeholder slide with its TAVIT_ELEMENT value.
bool TagNewShape(const CShape& shape, const char* value, const char* untagged);
// Tags a shape that lost (or never had) its TAVIT_ELEMENT tag.
bool TagPlaceholderShape(const CShape& shape, const std::string& value);

// Every shape of the slide, back to front, whose TAVIT_ELEMENT tag is `value`. Shapes that cannot be
// obtained or carry no Tags object are skipped; a failing tag read throws (std::runtime_error).
std::vector<CShape> FindShapesOnSlideV2(const CSlide& slide, const std::string& value);
// The backmost shape tagged `value`; the walk ends there, later shapes' tags are not read.
std::optional<CShape> FindFirstShapeOnSlide(const CSlide& slide, const std::string& value);
// The backmost shape tagged "title".
std::optional<CShape> FindTitleOnSlideV2(const CSlide& slide);
std::vector<CShape> FindInteractionImagesOnSlideV2(const CSlide& slide);

}  // namespace tavit::native
