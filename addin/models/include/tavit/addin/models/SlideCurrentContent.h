// The current content of one slide, answered for a HostSlideId.
#pragma once

#include <optional>
#include <string>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

struct SlideCurrentContent {
    std::string id;
    // As stored on the slide's interaction image, free text.
    std::optional<std::string> interactionType;
    std::optional<std::string> title;
};

SlideCurrentContent decodeValue(const common::Json& value, const common::CodingPath& path,
                                common::DecodeAs<SlideCurrentContent>);
common::Json encodeValue(const SlideCurrentContent& content);

}  // namespace tavit::addin::models
