// The content of one placeholder slide, as the sidebar sends it to insert or redraw the slide (read only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/addin/models/InteractionType.h"
#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

struct SlideContent {
    // Layout version: 1 when the page sends none. Other values than 1 and 2 are refused when drawing.
    std::int64_t placeholderVersion = 1;
    InteractionType interactionType = InteractionType::Broken;
    std::optional<std::string> interactionImageUrl;
    std::optional<std::string> speakerNotes;
    // Read, and then required, only for layout version 1; empty for every other version.
    std::string title;
    std::optional<std::string> footerInfoText;
    std::optional<std::string> reminderText;
};

SlideContent decodeValue(const common::Json& value, const common::CodingPath& path,
                         common::DecodeAs<SlideContent>);

}  // namespace tavit::addin::models
