/*
 * Converts the names of slide content fields from JSON to enum values. Decoding hands the text to
 * a lookup that compares it with rawValue for each listed field, so the switch is the one place
 * where the names are spelled.
 */
#include "tavit/addin/models/SlideContentField.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

std::string_view rawValue(SlideContentField value) {
    switch (value) {
        case SlideContentField::eventCode:
            return "eventCode";
        case SlideContentField::corner:
            return "corner";
        case SlideContentField::footer:
            return "footer";
        case SlideContentField::interactionImageUrl:
            return "interactionImageUrl";
        case SlideContentField::interactionType:
            return "interactionType";
        case SlideContentField::slideBackgroundColor:
            return "slideBackgroundColor";
        case SlideContentField::speakerNotes:
            return "speakerNotes";
        case SlideContentField::title:
            return "title";
    }
    // Only a value outside the enumerators gets here, and its name is empty.
    return {};
}

// A new field needs both a case in rawValue and an entry in allSlideContentFields; without the
// entry its name is never found.
std::optional<SlideContentField> slideContentFieldFromRawValue(std::string_view text) {
    for (const auto candidate : allSlideContentFields)
        if (rawValue(candidate) == text)
            return candidate;
    return std::nullopt;
}

SlideContentField decodeValue(const common::Json& value, const common::CodingPath& path,
                              common::DecodeAs<SlideContentField>) {
    return common::decodeRawValue<SlideContentField>(value, path, "SlideContentField",
                                                     slideContentFieldFromRawValue);
}

}  // namespace tavit::addin::models
