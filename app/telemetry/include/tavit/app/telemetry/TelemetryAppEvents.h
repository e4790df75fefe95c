// The four moments of the add-in's life the app reports: installed, repaired, updated, uninstalled. The
// records share one shape; the telemetry client names each after its type ("integrations-tfm-installed").
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tavit/common/records/JsonCodingDeclarations.h"
#include "tavit/system/SystemInfo.h"

namespace tavit::app::telemetry::TelemetryAppEvents {

struct EventFields {
    std::int64_t payloadVersion = 0;
    // BCP 47 ("en-US").
    std::string userLocale;
    // "15.1.0".
    std::string osVersion;
    // "x86_64", "arm64", or "unknown" when the system does not say.
    std::string osArch;

    // The fields of an event recorded now on the machine `system` describes.
    static EventFields current(const platform::system::SystemInfo& system,
                               const std::optional<std::string>& machineArchitecture);

    friend bool operator==(const EventFields&, const EventFields&) = default;
};

inline constexpr std::int64_t kPayloadVersion = 2;

// Each constructor without arguments fills the fields for this machine, now.
struct Installed : EventFields {
    static constexpr std::string_view kTypeName = "Installed";
    Installed();
    explicit Installed(EventFields fields) : EventFields(std::move(fields)) {}
};

struct Repaired : EventFields {
    static constexpr std::string_view kTypeName = "Repaired";
    Repaired();
    explicit Repaired(EventFields fields) : EventFields(std::move(fields)) {}
};

struct Updated : EventFields {
    static constexpr std::string_view kTypeName = "Updated";
    Updated();
    explicit Updated(EventFields fields) : EventFields(std::move(fields)) {}
};

struct Uninstalled : EventFields {
    static constexpr std::string_view kTypeName = "Uninstalled";
    Uninstalled();
    explicit Uninstalled(EventFields fields) : EventFields(std::move(fields)) {}
};

common::Json encodeValue(const EventFields& value);
EventFields decodeValue(const common::Json& value, const common::CodingPath& path,
                        common::DecodeAs<EventFields>);

template <class Event>
requires std::derived_from<Event, EventFields> Event decodeValue(const common::Json& value,
                                                                 const common::CodingPath& path,
                                                                 common::DecodeAs<Event>) {
    return Event(decodeValue(value, path, common::DecodeAs<EventFields>{}));
}

}  // namespace tavit::app::telemetry::TelemetryAppEvents
