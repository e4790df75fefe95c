/*
 * Converts slide types to and from their JSON text. The switch in rawValue spells the names for
 * both directions, since the reverse lookup compares against its results.
 */
#include "tavit/addin/models/SlideType.h"

#include <string>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

std::string_view rawValue(SlideType value) {
    switch (value) {
        case SlideType::Standard:
            return "Standard";
        case SlideType::TavitIdeas:
            return "TavitIdeas";
        case SlideType::TavitJoining:
            return "TavitJoining";
        case SlideType::TavitPoll:
            return "TavitPoll";
        case SlideType::TavitQA:
            return "TavitQA";
    }
    return {};
}

// The comparison is exact and case-sensitive. A type missing from allSlideTypes would still
// encode, but its text would not be found here.
std::optional<SlideType> slideTypeFromRawValue(std::string_view text) {
    for (const auto candidate : allSlideTypes)
        if (rawValue(candidate) == text)
            return candidate;
    return std::nullopt;
}

SlideType decodeValue(const common::Json& value, const common::CodingPath& path,
                      common::DecodeAs<SlideType>) {
    return common::decodeRawValue<SlideType>(value, path, "SlideType", slideTypeFromRawValue);
}

common::Json encodeValue(SlideType value) {
    return std::string(rawValue(value));
}

}  // namespace tavit::addin::models
