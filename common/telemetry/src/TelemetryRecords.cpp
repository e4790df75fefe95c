/*
 * Converts the telemetry records to and from JSON objects. Each record has an encodeValue and
 * decodeValue pair that must use the same key strings, as nothing else here ties the two
 * directions together. Optional fields go through encodeIfPresent and decodeIfPresent, the others
 * are required. Keys are spelled in camelCase at this stage; conversion to snake_case is a choice
 * made when the envelope is written.
 */
#include "tavit/common/telemetry/TelemetryRecords.h"

namespace tavit::common::telemetry {

Json encodeValue(const TelemetryFeatureFlag& value) {
    KeyedEncodingContainer container;
    container.encode("featureFlagName", value.featureFlagName);
    container.encode("featureFlagVariant", value.featureFlagVariant);
    return std::move(container).take();
}

TelemetryFeatureFlag decodeValue(const Json& value, const CodingPath& path, DecodeAs<TelemetryFeatureFlag>) {
    const KeyedDecodingContainer container(value, path);
    // The braces fill members by position, in the order the struct declares them. Both values are
    // strings, so swapping them would compile and put the variant in the name.
    return {container.decode<std::string>("featureFlagName"),
            container.decode<std::string>("featureFlagVariant")};
}

Json encodeValue(const TelemetryTrackingEventsCommonData& value) {
    KeyedEncodingContainer container;
    container.encode("application", value.application);
    container.encodeIfPresent("role", value.role);
    container.encode("xClientId", value.xClientId);
    container.encodeIfPresent("userUuid", value.userUuid);
    container.encodeIfPresent("eventUuid", value.eventUuid);
    return std::move(container).take();
}

TelemetryTrackingEventsCommonData decodeValue(const Json& value, const CodingPath& path,
                                              DecodeAs<TelemetryTrackingEventsCommonData>) {
    const KeyedDecodingContainer container(value, path);
    // Filled by member name rather than by position, so these lines need not follow the order of
    // the struct.
    TelemetryTrackingEventsCommonData data;
    data.application = container.decode<std::string>("application");
    data.role = container.decodeIfPresent<std::string>("role");
    data.xClientId = container.decode<std::string>("xClientId");
    data.userUuid = container.decodeIfPresent<std::string>("userUuid");
    data.eventUuid = container.decodeIfPresent<std::string>("eventUuid");
    return data;
}

Json encodeValue(const TelemetryTrackingEventsUserData& value) {
    KeyedEncodingContainer container;
    container.encode("addinVersion", value.addinVersion);
    container.encode("computerId", value.computerId);
    container.encode("osVersion", value.osVersion);
    return std::move(container).take();
}

TelemetryTrackingEventsUserData decodeValue(const Json& value, const CodingPath& path,
                                            DecodeAs<TelemetryTrackingEventsUserData>) {
    const KeyedDecodingContainer container(value, path);
    // Three strings by position again: a changed order here or in the struct puts values in the
    // wrong member without a compile error.
    return {container.decode<std::string>("addinVersion"), container.decode<std::string>("computerId"),
            container.decode<std::string>("osVersion")};
}

Json encodeValue(const TelemetryAppEventsCommonData& value) {
    KeyedEncodingContainer container;
    container.encode("platform", value.platform);
    container.encode("appVersion", value.appVersion);
    // Optional in this record, though the tracking events' user data requires its computerId.
    container.encodeIfPresent("computerId", value.computerId);
    container.encode("instanceId", value.instanceId);
    return std::move(container).take();
}

TelemetryAppEventsCommonData decodeValue(const Json& value, const CodingPath& path,
                                         DecodeAs<TelemetryAppEventsCommonData>) {
    const KeyedDecodingContainer container(value, path);
    TelemetryAppEventsCommonData data;
    data.platform = container.decode<std::string>("platform");
    data.appVersion = container.decode<std::string>("appVersion");
    data.computerId = container.decodeIfPresent<std::string>("computerId");
    data.instanceId = container.decode<std::string>("instanceId");
    return data;
}

}  // namespace tavit::common::telemetry
