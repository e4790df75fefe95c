/*
 * Wraps events with common and user data and hands each one to the destinations in order. Tracking
 * and app events are spawned on the client's scope and their outcome is not returned, while an
 * integration update is awaited and reports one combined result. The common data can be replaced
 * while events are being sent, so it sits behind a mutex and each tracking envelope takes its own
 * copy when it is built.
 */
#include "tavit/common/telemetry/TelemetryClient.h"

#include <stdexcept>

#include "tavit/common/records/JSONWriter.h"

namespace tavit::common::telemetry {

namespace {

void mergeObject(Json& into, const Json& from) {
    // An event that encodes to an array, a number or null has no named members to merge.
    if (!from.is_object())
        throw EncodingError("A telemetry event must be written as a JSON object.");
    for (const auto& [key, value] : from.items())
        into[key] = value;
}

}  // namespace

// Later layers win: common data, then the event, then custom data, so a custom key "application"
// replaces the common one. Keys are compared as spelled here, so a custom "user_uuid" and the
// common "userUuid" stay two members.
Json encodeValue(const TelemetryClient::TrackingEventData& value) {
    Json object = encodeValue(value.commonData);
    mergeObject(object, value.eventData.encode());
    if (value.customData) {
        for (const auto& [key, member] : *value.customData)
            object[key] = encodeValue(member);
    }
    return object;
}

std::shared_ptr<TelemetryClient> TelemetryClient::make(
    Destinations destinations, std::string appEventsSource, TelemetryAppEventsCommonData appEventsCommonData,
    TelemetryTrackingEventsCommonData trackingEventsCommonData,
    TelemetryTrackingEventsUserData trackingEventsUserData, TaskContext tasks, platform::log::Logger log) {
    // Both pointers are dereferenced later without a check, so a null one has to be refused before
    // the client exists. The client must be owned by a shared_ptr, because spawned deliveries call
    // shared_from_this.
    if (tasks.executor == nullptr || tasks.scope == nullptr)
        throw std::invalid_argument("TelemetryClient needs an executor and a scope for its tasks");
    return std::make_shared<TelemetryClient>(ConstructionKey(), std::move(destinations),
                                             std::move(appEventsSource), std::move(appEventsCommonData),
                                             std::move(trackingEventsCommonData),
                                             std::move(trackingEventsUserData), tasks, std::move(log));
}

TelemetryClient::TelemetryClient(ConstructionKey, Destinations destinations, std::string appEventsSource,
                                 TelemetryAppEventsCommonData appEventsCommonData,
                                 TelemetryTrackingEventsCommonData trackingEventsCommonData,
                                 TelemetryTrackingEventsUserData trackingEventsUserData, TaskContext tasks,
                                 platform::log::Logger log)
    : log_(std::move(log)),
      destinations_(std::move(destinations)),
      appEventsSource_(std::move(appEventsSource)),
      appEventsCommonData_(std::move(appEventsCommonData)),
      trackingEventsCommonData_(std::move(trackingEventsCommonData)),
      trackingEventsUserData_(std::move(trackingEventsUserData)),
      tasks_(tasks) {}

TelemetryTrackingEventsCommonData TelemetryClient::trackingEventsCommonData() const {
    std::lock_guard lock(commonDataMutex_);
    return trackingEventsCommonData_;
}

void TelemetryClient::setTrackingEventsCommonData(TelemetryTrackingEventsCommonData data) {
    std::lock_guard lock(commonDataMutex_);
    trackingEventsCommonData_ = std::move(data);
}

AnyTelemetryWritable TelemetryClient::envelope(std::string eventName, AnyEncodable eventData,
                                               std::optional<CustomData> customData) const {
    TelemetryTrackingEventDataWrapper<TrackingEventData> wrapper{
        TrackingEventData{trackingEventsCommonData(), std::move(eventData), std::move(customData)},
        {},
        trackingEventsUserData_};
    return AnyTelemetryWritable{std::move(eventName), AnyEncodable(std::move(wrapper))};
}

void TelemetryClient::trackEvent(const std::string& typeName, AnyEncodable event,
                                 std::optional<CustomData> customData) {
    if (typeName.empty()) {
        log_.warning("Event name is nil.");
        return;
    }
    const std::string eventName = camelCaseWords(typeName);
    if (customData) {
        // These checks only warn and the event still goes out with its keys: "itemName" and
        // "item-name" are reported, "item_name" is not.
        for (const auto& [key, value] : *customData) {
            if (containsUppercaseCharacter(key) || key.find('-') != std::string::npos) {
                log_.warning("'" + key + "' key of '" + eventName +
                             "' tracking event doesn't conform to the snake_case naming convention.");
            }
        }
    }
    // The envelope is built before the task is spawned, so it holds the common data as of this
    // call. The shared_ptr passed along keeps the client alive until delivery ends, even if the
    // caller drops it.
    tasks_.scope->spawn(
        *tasks_.executor,
        deliver(shared_from_this(), envelope(eventName, std::move(event), std::move(customData)), true));
}

// No common data is added here and key conversion is off, so the caller must pass a finished
// envelope.
void TelemetryClient::recordAppEvent(AnyTelemetryWritable envelope) {
    tasks_.scope->spawn(*tasks_.executor, deliver(shared_from_this(), std::move(envelope), false));
}

platform::async::Task<void> TelemetryClient::deliver(std::shared_ptr<const TelemetryClient> client,
                                                     AnyTelemetryWritable envelope,
                                                     bool convertKeysToSnakeCase) {
    for (const auto& destination : client->destinations_)
        co_await destination->write(envelope, convertKeysToSnakeCase);
}

// The task uses this without owning it, so the caller must keep the client alive until it
// completes.
platform::async::Task<bool> TelemetryClient::trackIntegrationUpdate(
    IntegrationUpdateTelemetryEvent event) const {
    const AnyTelemetryWritable update =
        envelope(kIntegrationUpdateEventName, AnyEncodable(std::move(event)), std::nullopt);
    // There is no early exit: answers of true, false, true still make three writes and return
    // false. With no destinations the result is true.
    bool everyDestinationAccepted = true;
    for (const auto& destination : destinations_) {
        if (!co_await destination->write(update, true))
            everyDestinationAccepted = false;
    }
    co_return everyDestinationAccepted;
}

}  // namespace tavit::common::telemetry
