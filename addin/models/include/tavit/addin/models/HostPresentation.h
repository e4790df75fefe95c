// A presentation as the web pages see it: the reply of "getPresentation" (written only).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/models/HostSlide.h"
#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

struct HostPresentation {
    // The presentation's own service id.
    std::optional<std::string> id;
    std::optional<std::string> eventUuid;
    std::optional<std::string> eventSectionUuid;
    std::string name;
    // Identifier of the system's current time zone.
    std::string timezone;
    // Empty when the page asked without slides.
    std::vector<HostSlide> slides;
    // "#" and six upper-case hexadecimal digits, when the master background is a solid fill.
    std::optional<std::string> backgroundColor;
    bool supportedFileFormat = true;
};

common::Json encodeValue(const HostPresentation& presentation);

}  // namespace tavit::addin::models
