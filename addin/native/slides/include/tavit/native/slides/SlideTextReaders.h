// Readers of a placeholder slide's texts: the shapes the add-in drew are found by their shape tags.
#pragma once

#include <optional>
#include <string>

namespace tavit::native {

class CShape;
class CSlide;

// The text of the shape's text frame; the empty text when the shape has no frame, range or text.
std::string GetTextFromTextFrame(const CShape& shape);
// The text of the first shape tagged as the title element (possibly empty); absent when none is.
std::optional<std::string> ReadTavitTitleFromSlide(const CSlide& slide);
// The first non-empty interaction type tag among the slide's shapes; absent when none has one.
std::optional<std::string> ReadTavitInteractionTypeFromSlide(const CSlide& slide);

}  // namespace tavit::native
