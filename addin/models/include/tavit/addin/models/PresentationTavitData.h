// The event and event section a presentation belongs to, as the sidebar sets them (read only).
#pragma once

#include <string>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

struct PresentationTavitData {
    std::string eventUuid;
    std::string eventSectionUuid;
};

PresentationTavitData decodeValue(const common::Json& value, const common::CodingPath& path,
                                  common::DecodeAs<PresentationTavitData>);

}  // namespace tavit::addin::models
