// Slides as the web pages see them, and the ids with which they ask for slide contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/addin/models/SlideTimelineItem.h"
#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

struct HostSlide {
    // The PowerPoint SlideID in decimal, followed by "@" and the metadata timestamp when the slide has one.
    std::string id;
    // Free text: whatever the slide's type tag holds passes through, also values that are no SlideType.
    std::optional<std::string> type;
    std::optional<std::string> title;
    std::optional<std::string> pollUuid;
    std::optional<std::string> pollQuestionUuid;
    std::optional<bool> keepPollActive;
    std::optional<std::vector<SlideTimelineItem>> timeline;
};

struct HostSlideId {
    std::optional<std::string> id;
};

HostSlide decodeValue(const common::Json& value, const common::CodingPath& path, common::DecodeAs<HostSlide>);
common::Json encodeValue(const HostSlide& slide);

HostSlideId decodeValue(const common::Json& value, const common::CodingPath& path,
                        common::DecodeAs<HostSlideId>);
common::Json encodeValue(const HostSlideId& slideId);

// PowerPoint's SlideID of a slide id text: the part before the first "@" as a signed 32-bit decimal
// number with an optional sign; absent when that part is anything else.
std::optional<std::int32_t> powerPointSlideId(std::string_view hostSlideId);

}  // namespace tavit::addin::models
