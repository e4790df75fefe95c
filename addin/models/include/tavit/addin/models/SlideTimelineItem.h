// One step of a placeholder slide's timeline, as the web pages define it; passed on unchanged.
#pragma once

#include <optional>
#include <string>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

struct SlideTimelineItem {
    std::optional<std::string> screen;
    std::optional<std::string> pollQuestionUuid;
    std::optional<bool> showResults;
    std::optional<bool> showCorrectAnswers;
    std::optional<bool> votingLocked;
};

SlideTimelineItem decodeValue(const common::Json& value, const common::CodingPath& path,
                              common::DecodeAs<SlideTimelineItem>);
common::Json encodeValue(const SlideTimelineItem& item);

}  // namespace tavit::addin::models
