/*
 * Gives the tracking event payloads their JSON form in both directions. The initialization status
 * is an enum that travels as text, so a pair of text conversions sits beneath its JSON pair, and
 * the Initialization record reaches that pair through its container. The three event records each
 * require payloadVersion and read it as a 64-bit integer. A key changed in an encoder has to
 * change in the matching decoder too.
 */
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"

namespace tavit::common::telemetry::TelemetryTrackingEvents {

std::string_view rawValue(Initialization::Status status) {
    switch (status) {
        case Initialization::Status::success:
            return "success";
        case Initialization::Status::failure:
            return "failure";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast, which is
    // written as a failure. The switch has no default, so a compiler can warn when a new
    // enumerator lacks a case.
    return "failure";
}

// The match is exact and case-sensitive: "success" is read, while "Success" gives nullopt. A
// spelling added to rawValue needs its inverse here, or encoded events no longer decode.
std::optional<Initialization::Status> initializationStatusFromRawValue(std::string_view text) {
    if (text == "success")
        return Initialization::Status::success;
    if (text == "failure")
        return Initialization::Status::failure;
    return std::nullopt;
}

Json encodeValue(Initialization::Status value) {
    // An owned string is made from the view, so the status is stored as JSON text.
    return std::string(rawValue(value));
}

Initialization::Status decodeValue(const Json& value, const CodingPath& path,
                                   DecodeAs<Initialization::Status>) {
    return decodeRawValue<Initialization::Status>(value, path, "Status", initializationStatusFromRawValue);
}

Json encodeValue(const Initialization& value) {
    KeyedEncodingContainer container;
    container.encode("payloadVersion", value.payloadVersion);
    container.encode("component", value.component);
    // Goes out as the text "success" or "failure" through the overload above, not as a number.
    container.encode("status", value.status);
    container.encodeIfPresent("additionalInfo", value.additionalInfo);
    container.encodeIfPresent("entity", value.entity);
    container.encodeIfPresent("entityId", value.entityId);
    return std::move(container).take();
}

Initialization decodeValue(const Json& value, const CodingPath& path, DecodeAs<Initialization>) {
    const KeyedDecodingContainer container(value, path);
    Initialization event;
    event.payloadVersion = container.decode<std::int64_t>("payloadVersion");
    event.component = container.decode<std::string>("component");
    event.status = container.decode<Initialization::Status>("status");
    // Read as a JSONValue rather than a fixed type, so this decoder sets no shape for it.
    event.additionalInfo = container.decodeIfPresent<JSONValue>("additionalInfo");
    event.entity = container.decodeIfPresent<std::string>("entity");
    event.entityId = container.decodeIfPresent<std::string>("entityId");
    return event;
}

Json encodeValue(const ElementEventFields& value) {
    KeyedEncodingContainer container;
    container.encode("payloadVersion", value.payloadVersion);
    container.encode("itemName", value.itemName);
    container.encode("featurePart", value.featurePart);
    // entity and entityId are handled independently: one may be set without the other, and nothing
    // here rejects that.
    container.encodeIfPresent("entity", value.entity);
    container.encodeIfPresent("entityId", value.entityId);
    return std::move(container).take();
}

ElementEventFields decodeValue(const Json& value, const CodingPath& path, DecodeAs<ElementEventFields>) {
    const KeyedDecodingContainer container(value, path);
    ElementEventFields event;
    event.payloadVersion = container.decode<std::int64_t>("payloadVersion");
    event.itemName = container.decode<std::string>("itemName");
    event.featurePart = container.decode<std::string>("featurePart");
    event.entity = container.decodeIfPresent<std::string>("entity");
    event.entityId = container.decodeIfPresent<std::string>("entityId");
    return event;
}

Json encodeValue(const Login& value) {
    KeyedEncodingContainer container;
    container.encode("payloadVersion", value.payloadVersion);
    // Apart from payloadVersion this is the only required field; the account fields and loginType
    // may be absent.
    container.encode("loginReferrer", value.loginReferrer);
    container.encodeIfPresent("accountName", value.accountName);
    container.encodeIfPresent("accountUuid", value.accountUuid);
    container.encodeIfPresent("loginType", value.loginType);
    return std::move(container).take();
}

Login decodeValue(const Json& value, const CodingPath& path, DecodeAs<Login>) {
    const KeyedDecodingContainer container(value, path);
    Login event;
    event.payloadVersion = container.decode<std::int64_t>("payloadVersion");
    event.loginReferrer = container.decode<std::string>("loginReferrer");
    event.accountName = container.decodeIfPresent<std::string>("accountName");
    event.accountUuid = container.decodeIfPresent<std::string>("accountUuid");
    event.loginType = container.decodeIfPresent<std::string>("loginType");
    return event;
}

}  // namespace tavit::common::telemetry::TelemetryTrackingEvents
