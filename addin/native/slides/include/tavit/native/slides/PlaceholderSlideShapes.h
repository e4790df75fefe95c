// Finding, tagging and styling the elements of placeholder slides; shared by both slide designers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tavit/native/objects/CShape.h"
#include "tavit/native/objects/CSlide.h"

namespace tavit::native {

// True when a and b differ by at most the tolerance; false when either is NaN.
bool ApproximatelyEqual(float a, float b, float tolerance);

// Hides the outline: Line.Visible false and the line colour -1.
void HideShapeLine(const CShape& shape);

// Replaces the shape's TAVIT_ELEMENT tag with `value`; a shape without Tags is logged and left alone.
void TagPlaceholderShape(const CShape& shape, const std::string& value);

// Every shape of the slide, back to front, whose TAVIT_ELEMENT tag is `value`. Shapes that cannot be
// obtained or carry no Tags object are skipped; a failing tag read throws (std::runtime_error).
std::vector<CShape> FindShapesOnSlideV2(const CSlide& slide, const std::string& value);
// The backmost shape tagged "title".
std::optional<CShape> FindTitleOnSlideV2(const CSlide& slide);
std::vector<CShape> FindInteractionImagesOnSlideV2(const CSlide& slide);

}  // namespace tavit::native
