// The event and event section of the service that a presentation belongs to, as the sidebar sends them to
// tie the presentation to them (read only; both members are required).
#pragma once

#include <string>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

struct PresentationTavitData {
    std::string eventUuid;
    std::string eventSectionUuid;
};

PresentationTavitData decodeValue(const common::Json& value, const common::CodingPath& path,
                                  common::DecodeAs<PresentationTavitData>);

}  // namespace tavit::addin::models
