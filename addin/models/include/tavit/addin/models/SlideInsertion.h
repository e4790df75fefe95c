// One placeholder slide that a page asks the library to insert (read only).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/models/SlideContent.h"
#include "tavit/addin/models/SlideTimelineItem.h"
#include "tavit/addin/models/SlideType.h"
#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

struct SlideInsertion {
    SlideType type = SlideType::Standard;
    std::optional<std::string> pollUuid;
    std::optional<std::string> pollQuestionUuid;
    std::optional<bool> keepPollActive;
    std::optional<std::vector<SlideTimelineItem>> timeline;
    SlideContent content;
    // When absent the slide goes after the current slide.
    std::optional<std::string> insertAfterSlideId;
    // The whole "content" member again as compact JSON text, members SlideContent does not model
    // included: the second layout is drawn from it. It has no key of its own.
    std::string contentJson;
};

SlideInsertion decodeValue(const common::Json& value, const common::CodingPath& path,
                           common::DecodeAs<SlideInsertion>);

}  // namespace tavit::addin::models
