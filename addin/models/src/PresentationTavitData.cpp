/*
 * Reads from JSON the event and the event section that belong to a presentation. Both ids are
 * required, so data with only one of them does not decode.
 */
#include "tavit/addin/models/PresentationTavitData.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

PresentationTavitData decodeValue(const common::Json& value, const common::CodingPath& path,
                                  common::DecodeAs<PresentationTavitData>) {
    const common::KeyedDecodingContainer container(value, path);
    PresentationTavitData data;
    data.eventUuid = container.decode<std::string>("eventUuid");
    data.eventSectionUuid = container.decode<std::string>("eventSectionUuid");
    return data;
}

}  // namespace tavit::addin::models
