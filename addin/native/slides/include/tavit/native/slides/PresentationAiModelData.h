// The text of a whole deck as one JSON document for the sidebar page: per slide its id, its items' texts
// with a type name each, its presenter notes, whether the show skips it and whether it is one of the
// add-in's placeholder slides. Also the 1-based position of a slide named by its id text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavit::native {

class CPresentation;
class CShape;
class CSlide;
class CTable;

// The document as compact JSON text, UTF-8 kept as it is: "platform", "presentationTitle", "slides" (per
// slide "content", "id", "isPlaceholderSlide", "isSkipped" and "presenterNotes"; none for a slide PowerPoint
// hands out no shapes for) and "version". Text that is not well-formed UTF-8 throws.
std::string PresentationAiModelDataText(const CPresentation& presentation);
// The same document in parts, for a deck read slide by slide: one slide's object as the document holds it
// (none for a slide PowerPoint hands out no shapes for), and the document of the deck's title and the
// slides' objects given, in their order. The document of every slide's object, in the deck's order, is
// PresentationAiModelDataText's, byte for byte.
std::optional<std::string> SlideAiModelDataText(const CSlide& slide);
std::string PresentationAiModelDataOfSlides(const CPresentation& presentation,
                                            const std::vector<std::string_view>& slides);
// One content object per readable node of a SmartArt graphic (an empty array for other shapes).
nlohmann::json ReadTextFromSmartArt(const CShape& shape);
// Cells separated by tabs (one after every cell) and rows by line feeds (one after every row).
std::string ReadTextFromTable(const CTable& table);
// The texts of the notes page's text-bearing shapes, each followed by a line feed.
std::string ReadPresenterNotesFromSlide(const CSlide& slide);
// The 1-based position of the slide whose SlideID in decimal equals `slideIdText` byte for byte.
std::optional<std::int32_t> GetSlideIndexFromSlideId(const CPresentation& presentation,
                                                     std::string_view slideIdText);

}  // namespace tavit::native
