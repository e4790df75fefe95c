// The records a tracking event is made of besides its own: the wrapper around its payload, the common
// data and user data every event carries, the app's common data, and the reported feature flags.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavit/common/records/JsonCoding.h"
#include "tavit/common/telemetry/TelemetryWritable.h"

namespace tavit::common::telemetry {

// Both members are plain texts, so a flag without a variant can only be told by an empty string,
// not by a missing value.
struct TelemetryFeatureFlag {
    std::string featureFlagName;
    std::string featureFlagVariant;

    friend bool operator==(const TelemetryFeatureFlag&, const TelemetryFeatureFlag&) = default;
};

// Flattened into the payload of every tracking event.
struct TelemetryTrackingEventsCommonData {
    std::string application;
    // An empty optional differs from an empty text in comparisons. Its place before xClientId
    // matters for positional initialisation: {"a", "b"} compiles, but puts "b" into role and
    // leaves xClientId empty.
    std::optional<std::string> role = std::nullopt;
    std::string xClientId;
    std::optional<std::string> userUuid = std::nullopt;
    std::optional<std::string> eventUuid = std::nullopt;

    friend bool operator==(const TelemetryTrackingEventsCommonData&,
                           const TelemetryTrackingEventsCommonData&) = default;
};

// The installation that sends an event.
struct TelemetryTrackingEventsUserData {
    // Three texts in a row: swapping two of them in a positional initialiser goes unnoticed by the
    // compiler.
    std::string addinVersion;
    std::string computerId;
    std::string osVersion;

    friend bool operator==(const TelemetryTrackingEventsUserData&,
                           const TelemetryTrackingEventsUserData&) = default;
};

// Common data of the companion app's own events.
struct TelemetryAppEventsCommonData {
    // TelemetryClient::record() merges these members and the event's own into one object, the
    // event second. An event key of the same name therefore replaces the one written from here,
    // and reading the object back gives both records the event's value.
    std::string platform;
    std::string appVersion;
    std::optional<std::string> computerId = std::nullopt;
    std::string instanceId;

    friend bool operator==(const TelemetryAppEventsCommonData&,
                           const TelemetryAppEventsCommonData&) = default;
};

// Payload has to be JSON-writable for encodeValue and readable for decodeValue, but each demand
// applies only when that function is used. With AnyEncodable as Payload the wrapper can be
// written, yet neither compared nor read back, since AnyEncodable has no equality and no
// decodeValue.
template <class Payload>
struct TelemetryTrackingEventDataWrapper {
    Payload data;
    // Equality looks at the order too: the same flags listed differently make two wrappers
    // unequal.
    std::vector<TelemetryFeatureFlag> featureFlags;
    TelemetryTrackingEventsUserData userData;

    friend bool operator==(const TelemetryTrackingEventDataWrapper&,
                           const TelemetryTrackingEventDataWrapper&) = default;
};

Json encodeValue(const TelemetryFeatureFlag& value);
// The DecodeAs argument selects the overload, because C++ cannot overload on the return type
// alone.
TelemetryFeatureFlag decodeValue(const Json& value, const CodingPath& path, DecodeAs<TelemetryFeatureFlag>);
Json encodeValue(const TelemetryTrackingEventsCommonData& value);
TelemetryTrackingEventsCommonData decodeValue(const Json& value, const CodingPath& path,
                                              DecodeAs<TelemetryTrackingEventsCommonData>);
Json encodeValue(const TelemetryTrackingEventsUserData& value);
TelemetryTrackingEventsUserData decodeValue(const Json& value, const CodingPath& path,
                                            DecodeAs<TelemetryTrackingEventsUserData>);
Json encodeValue(const TelemetryAppEventsCommonData& value);
TelemetryAppEventsCommonData decodeValue(const Json& value, const CodingPath& path,
                                         DecodeAs<TelemetryAppEventsCommonData>);

template <class Payload>
Json encodeValue(const TelemetryTrackingEventDataWrapper<Payload>& value) {
    KeyedEncodingContainer container;
    container.encode("data", value.data);
    container.encode("featureFlags", value.featureFlags);
    container.encode("userData", value.userData);
    return std::move(container).take();
}

template <class Payload>
TelemetryTrackingEventDataWrapper<Payload> decodeValue(const Json& value, const CodingPath& path,
                                                       DecodeAs<TelemetryTrackingEventDataWrapper<Payload>>) {
    const KeyedDecodingContainer container(value, path);
    // The braces fix the evaluation order, so "data" is read first, and the results fill the
    // members in declaration order. Moving a member means moving its line here.
    return {container.decode<Payload>("data"),
            container.decode<std::vector<TelemetryFeatureFlag>>("featureFlags"),
            container.decode<TelemetryTrackingEventsUserData>("userData")};
}

}  // namespace tavit::common::telemetry
