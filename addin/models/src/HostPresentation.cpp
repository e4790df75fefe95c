/*
 * Writes a presentation and its slides as one JSON object. The ids and the background colour go
 * through encodeIfPresent, while the name, timezone, slides and supported file format are encoded
 * unconditionally.
 */
#include "tavit/addin/models/HostPresentation.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

common::Json encodeValue(const HostPresentation& presentation) {
    common::KeyedEncodingContainer container;
    container.encodeIfPresent("id", presentation.id);
    container.encodeIfPresent("eventUuid", presentation.eventUuid);
    container.encodeIfPresent("eventSectionUuid", presentation.eventSectionUuid);
    container.encode("name", presentation.name);
    container.encode("timezone", presentation.timezone);
    container.encode("slides", presentation.slides);
    container.encodeIfPresent("backgroundColor", presentation.backgroundColor);
    container.encode("supportedFileFormat", presentation.supportedFileFormat);
    // The container gives up its contents here, so every encode call must come before.
    return std::move(container).take();
}

}  // namespace tavit::addin::models
