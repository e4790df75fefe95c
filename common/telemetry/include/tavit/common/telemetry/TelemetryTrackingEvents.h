// The tracking events other parts hand to TelemetryClient::track. An event carries no name of its own:
// the client names it after its type name (kTypeName), so those names are part of the wire format.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/common/records/JSONValue.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/common/telemetry/TelemetryWritable.h"

namespace tavit::common::telemetry {

// What track() accepts: a JSON-writable record that names its type.
template <class T>
concept TelemetryTrackable = JSONEncodable<T> && requires {
    { T::kTypeName } -> std::convertible_to<std::string_view>;
};

namespace TelemetryTrackingEvents {

// A component finished initialising, or failed to.
struct Initialization {
    static constexpr std::string_view kTypeName = "Initialization";

    enum class Status { success, failure };

    std::int64_t payloadVersion = 0;
    std::string component;
    Status status = Status::success;
    std::optional<JSONValue> additionalInfo = std::nullopt;
    std::optional<std::string> entity = std::nullopt;
    std::optional<std::string> entityId = std::nullopt;

    friend bool operator==(const Initialization&, const Initialization&) = default;
};

std::string_view rawValue(Initialization::Status status);
std::optional<Initialization::Status> initializationStatusFromRawValue(std::string_view text);
Json encodeValue(Initialization::Status value);
Initialization::Status decodeValue(const Json& value, const CodingPath& path,
                                   DecodeAs<Initialization::Status>);

// The fields of the three user-interface events.
struct ElementEventFields {
    std::int64_t payloadVersion = 0;
    std::string itemName;
    std::string featurePart;
    std::optional<std::string> entity = std::nullopt;
    std::optional<std::string> entityId = std::nullopt;

    friend bool operator==(const ElementEventFields&, const ElementEventFields&) = default;
};

struct ElementShown : ElementEventFields {
    static constexpr std::string_view kTypeName = "ElementShown";
};

struct ElementHidden : ElementEventFields {
    static constexpr std::string_view kTypeName = "ElementHidden";
};

struct ElementClick : ElementEventFields {
    static constexpr std::string_view kTypeName = "ElementClick";
};

// The user signed in.
struct Login {
    static constexpr std::string_view kTypeName = "Login";

    std::int64_t payloadVersion = 0;
    std::string loginReferrer;
    std::optional<std::string> accountName = std::nullopt;
    std::optional<std::string> accountUuid = std::nullopt;
    std::optional<std::string> loginType = std::nullopt;

    friend bool operator==(const Login&, const Login&) = default;
};

Json encodeValue(const Initialization& value);
Initialization decodeValue(const Json& value, const CodingPath& path, DecodeAs<Initialization>);
Json encodeValue(const ElementEventFields& value);
ElementEventFields decodeValue(const Json& value, const CodingPath& path, DecodeAs<ElementEventFields>);
Json encodeValue(const Login& value);
Login decodeValue(const Json& value, const CodingPath& path, DecodeAs<Login>);

template <class Event>
requires std::derived_from<Event, ElementEventFields> Event decodeValue(const Json& value,
                                                                        const CodingPath& path,
                                                                        DecodeAs<Event>) {
    Event event;
    static_cast<ElementEventFields&>(event) = decodeValue(value, path, DecodeAs<ElementEventFields>{});
    return event;
}

}  // namespace TelemetryTrackingEvents

}  // namespace tavit::common::telemetry
