/*
 * Fills the app's events with facts about the running machine and turns their fields into JSON and
 * back. The four default constructors share one helper, which reads the system and leaves the
 * assembly to EventFields::current. Encoding writes the fields only, not the event's type name, so
 * a decoder has to know which event it wants.
 */
#include "tavit/app/telemetry/TelemetryAppEvents.h"

#include "tavit/common/environment/MachineArchitecture.h"
#include "tavit/common/records/JsonCoding.h"

namespace tavit::app::telemetry::TelemetryAppEvents {

namespace {

EventFields currentFields() {
    return EventFields::current(platform::system::SystemInfo(), common::environment::machineArchitecture());
}

}  // namespace

EventFields EventFields::current(const platform::system::SystemInfo& system,
                                 const std::optional<std::string>& machineArchitecture) {
    // Values are matched to fields by position: the last three are all strings, so swapping two
    // would still compile. Without an architecture, osArch becomes "unknown"; an empty string
    // would stay empty.
    return {kPayloadVersion, system.locale_identifier(), system.os_version().version_string(),
            machineArchitecture.value_or("unknown")};
}

Installed::Installed() : EventFields(currentFields()) {}
Repaired::Repaired() : EventFields(currentFields()) {}
Updated::Updated() : EventFields(currentFields()) {}
Uninstalled::Uninstalled() : EventFields(currentFields()) {}

common::Json encodeValue(const EventFields& value) {
    common::KeyedEncodingContainer container;
    // The four keys must stay the same as those decodeValue reads.
    container.encode("payloadVersion", value.payloadVersion);
    container.encode("userLocale", value.userLocale);
    container.encode("osVersion", value.osVersion);
    container.encode("osArch", value.osArch);
    return std::move(container).take();
}

EventFields decodeValue(const common::Json& value, const common::CodingPath& path,
                        common::DecodeAs<EventFields>) {
    const common::KeyedDecodingContainer container(value, path);
    // The version is taken as found, not compared with kPayloadVersion: a record holding 1 decodes
    // to 1.
    return {container.decode<std::int64_t>("payloadVersion"), container.decode<std::string>("userLocale"),
            container.decode<std::string>("osVersion"), container.decode<std::string>("osArch")};
}

}  // namespace tavit::app::telemetry::TelemetryAppEvents
