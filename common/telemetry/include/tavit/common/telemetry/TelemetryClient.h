// The one object through which a deliverable records usage telemetry. track() names a tracking event
// after its type, checks the custom keys against the snake_case convention, wraps event, common data and
// user data into the envelope and hands it to every destination in list order, in a task of its own that
// the caller never waits for. trackIntegrationUpdate() does the same for an update step inside the
// caller's task and tells whether every destination accepted it.
#pragma once

#include <concepts>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/common/records/JSONValue.h"
#include "tavit/common/records/StringCase.h"
#include "tavit/common/telemetry/IntegrationUpdateTelemetryEvent.h"
#include "tavit/common/telemetry/TelemetryDestination.h"
#include "tavit/common/telemetry/TelemetryRecords.h"
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"
#include "tavit/log/Logger.h"

namespace tavit::common::telemetry {

// What record() accepts: a record that is written and read as JSON and names its type.
template <class T>
concept TelemetryRecordable = JSONEncodable<T> && requires(const Json& json, const CodingPath& path) {
    { T::kTypeName } -> std::convertible_to<std::string_view>;
    { decodeValue(json, path, DecodeAs<T>{}) } -> std::same_as<T>;
};

class TelemetryClient : public std::enable_shared_from_this<TelemetryClient> {
  public:
    using CustomData = JSONValue::Object;
    using Destinations = std::vector<std::shared_ptr<const TelemetryDestination>>;

    // One tracking event as it is written: the common data, the event's own keys and the custom data, all
    // in one object; a later source's key replaces an earlier one's.
    struct TrackingEventData {
        TelemetryTrackingEventsCommonData commonData;
        AnyEncodable eventData;
        std::optional<CustomData> customData;
    };

    // An app event as it is written: the common data and the event's own keys side by side in one object.
    template <class Event>
    struct AppEventData {
        TelemetryAppEventsCommonData commonData;
        Event eventData;

        friend bool operator==(const AppEventData&, const AppEventData&) = default;

        friend Json encodeValue(const AppEventData& value) {
            Json object = encodeValue(value.commonData);
            const Json event = encodeValue(value.eventData);
            for (const auto& [key, member] : event.items())
                object[key] = member;
            return object;
        }
        friend AppEventData decodeValue(const Json& value, const CodingPath& path, DecodeAs<AppEventData>) {
            return {decodeValue(value, path, DecodeAs<TelemetryAppEventsCommonData>{}),
                    decodeValue(value, path, DecodeAs<Event>{})};
        }
    };

    // Where the tasks of track() run: a low-priority pool (the runtime's utility pool) and the scope that
    // owns them (the runtime's), which must outlive the client's use.
    struct TaskContext {
        platform::async::Executor* executor = nullptr;
        platform::async::AsyncScope* scope = nullptr;
    };

    static constexpr const char* kIntegrationUpdateEventName = "integration-update";

    // Computes nothing: the creator supplies every value.
    static std::shared_ptr<TelemetryClient> make(
        Destinations destinations, std::string appEventsSource,
        TelemetryAppEventsCommonData appEventsCommonData,
        TelemetryTrackingEventsCommonData trackingEventsCommonData,
        TelemetryTrackingEventsUserData trackingEventsUserData, TaskContext tasks,
        platform::log::Logger log = platform::log::Logger("TelemetryClient"));

    const Destinations& destinations() const { return destinations_; }
    const std::string& appEventsSource() const { return appEventsSource_; }
    const TelemetryAppEventsCommonData& appEventsCommonData() const { return appEventsCommonData_; }
    const TelemetryTrackingEventsUserData& trackingEventsUserData() const { return trackingEventsUserData_; }
    // The one value that may change after creation (a sign-in fills the user); read by every call.
    TelemetryTrackingEventsCommonData trackingEventsCommonData() const;
    void setTrackingEventsCommonData(TelemetryTrackingEventsCommonData data);

    // From any thread; returns at once. The event is written later, in a task of its own.
    template <TelemetryTrackable Event>
    void track(Event event, std::optional<CustomData> customData = std::nullopt) {
        trackEvent(std::string(Event::kTypeName), AnyEncodable(std::move(event)), std::move(customData));
    }

    // From any thread; returns at once. The event, named "<appEventsSource>-<type name in words>", goes
    // to every destination in list order in a task of its own; their answers are not looked at.
    template <TelemetryRecordable Event>
    void record(Event event) {
        std::string eventName = appEventsSource_;
        eventName.append("-").append(camelCaseWords(Event::kTypeName));
        recordAppEvent(AnyTelemetryWritable{
            std::move(eventName), AnyEncodable(AppEventData<Event>{appEventsCommonData_, std::move(event)})});
    }

    // Writes the update step to every destination in turn, inside the caller's task. True when every
    // destination accepted it (also with none); a failing destination does not stop the others.
    platform::async::Task<bool> trackIntegrationUpdate(IntegrationUpdateTelemetryEvent event) const;

    // The envelope of one event; the values are copied now.
    AnyTelemetryWritable envelope(std::string eventName, AnyEncodable eventData,
                                  std::optional<CustomData> customData) const;

    // Only make() can name the key: every client is shared, so that its tasks can keep it alive.
    class ConstructionKey {
        friend class TelemetryClient;
        ConstructionKey() = default;
    };
    TelemetryClient(ConstructionKey, Destinations destinations, std::string appEventsSource,
                    TelemetryAppEventsCommonData appEventsCommonData,
                    TelemetryTrackingEventsCommonData trackingEventsCommonData,
                    TelemetryTrackingEventsUserData trackingEventsUserData, TaskContext tasks,
                    platform::log::Logger log);

  private:
    void trackEvent(const std::string& typeName, AnyEncodable event, std::optional<CustomData> customData);
    void recordAppEvent(AnyTelemetryWritable envelope);
    static platform::async::Task<void> deliver(std::shared_ptr<const TelemetryClient> client,
                                               AnyTelemetryWritable envelope, bool convertKeysToSnakeCase);

    platform::log::Logger log_;
    const Destinations destinations_;
    const std::string appEventsSource_;
    const TelemetryAppEventsCommonData appEventsCommonData_;
    mutable std::mutex commonDataMutex_;
    TelemetryTrackingEventsCommonData trackingEventsCommonData_;
    const TelemetryTrackingEventsUserData trackingEventsUserData_;
    const TaskContext tasks_;
};

Json encodeValue(const TelemetryClient::TrackingEventData& value);

}  // namespace tavit::common::telemetry
