// One part of a placeholder slide that a page changed and asks to redraw.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

// Each field travels from a page as JSON, passes through decodeValue and ends in the updateFields
// list of a SlideContentUpdate; no encoder is declared, as fields are only read.
enum class SlideContentField {
    eventCode,
    corner,
    footer,
    interactionImageUrl,
    interactionType,
    slideBackgroundColor,
    speakerNotes,
    title,
};

// Must be kept in step with the enum by hand: a case added only there still compiles but is
// missing here, and a ninth entry also needs the size 8 raised.
inline constexpr std::array<SlideContentField, 8> allSlideContentFields{
    SlideContentField::eventCode,       SlideContentField::corner,
    SlideContentField::footer,          SlideContentField::interactionImageUrl,
    SlideContentField::interactionType, SlideContentField::slideBackgroundColor,
    SlideContentField::speakerNotes,    SlideContentField::title,
};

std::string_view rawValue(SlideContentField value);
std::optional<SlideContentField> slideContentFieldFromRawValue(std::string_view text);

SlideContentField decodeValue(const common::Json& value, const common::CodingPath& path,
                              common::DecodeAs<SlideContentField>);

}  // namespace tavit::addin::models
