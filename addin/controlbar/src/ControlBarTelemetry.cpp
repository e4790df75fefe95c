/*
 * Turns what happens to the control bar into tracking events tied to one slide show, adding the
 * event's UUID and a button's state as custom data where present. A flag pairs the displayed and
 * hidden reports, so repeated calls do not send duplicates. Without a client nothing is sent. The
 * named button methods just choose an element id and a state text and pass through trackClick.
 */
#include "tavit/addin/controlbar/ControlBarTelemetry.h"

#include <utility>

namespace tavit::addin::controlbar {

namespace Events = common::telemetry::TelemetryTrackingEvents;
using common::JSONValue;

namespace {

constexpr const char* kComponent = "presenter-control-bar";
constexpr const char* kFeaturePart = "presenter-view";
constexpr const char* kEntity = "slideshow";

}  // namespace

ControlBarTelemetry::ControlBarTelemetry(std::string slideshowId, std::optional<std::string> eventUuid,
                                         std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient)
    : slideshowId(std::move(slideshowId)),
      eventUuid(std::move(eventUuid)),
      telemetryClient(std::move(telemetryClient)) {}

// Answers nullopt rather than an empty map when there is nothing to add. A click with state
// "hidden" and no event UUID yields one entry, additional_info.
std::optional<ControlBarTelemetry::CustomData> ControlBarTelemetry::customData(
    const std::optional<std::string>& state) const {
    if (!eventUuid && !state) {
        return std::nullopt;
    }
    CustomData data;
    if (eventUuid) {
        data["event_uuid"] = JSONValue::string(*eventUuid);
    }
    if (state) {
        data["additional_info"] = JSONValue::string(*state);
    }
    return data;
}

void ControlBarTelemetry::trackInitialized() {
    if (isDisplayed_) {
        return;
    }
    // Set before the client is tested, so the displayed and hidden calls stay paired even when
    // nothing is sent.
    isDisplayed_ = true;
    if (telemetryClient) {
        Events::Initialization event;
        event.payloadVersion = 1;
        event.component = kComponent;
        event.status = Events::Initialization::Status::success;
        event.entity = kEntity;
        event.entityId = slideshowId;
        telemetryClient->track(std::move(event), customData(std::nullopt));
    }
}

// Leaves isDisplayed_ untouched: each failure is reported, and a later success can still send its
// own event.
void ControlBarTelemetry::trackInitializationFailure(const std::string& reason) {
    if (!telemetryClient) {
        return;
    }
    Events::Initialization event;
    event.payloadVersion = 1;
    event.component = kComponent;
    event.status = Events::Initialization::Status::failure;
    event.additionalInfo = JSONValue::string(reason);
    event.entity = kEntity;
    event.entityId = slideshowId;
    telemetryClient->track(std::move(event), customData(std::nullopt));
}

// Does nothing unless the bar was reported as displayed. Clearing the flag lets the next
// trackInitialized send again.
void ControlBarTelemetry::trackHidden() {
    if (!isDisplayed_) {
        return;
    }
    isDisplayed_ = false;
    if (telemetryClient) {
        Events::ElementHidden event;
        event.payloadVersion = 1;
        event.itemName = kComponent;
        event.featurePart = kFeaturePart;
        event.entity = kEntity;
        event.entityId = slideshowId;
        telemetryClient->track(std::move(event), customData(std::nullopt));
    }
}

// An absent state adds no additional_info, which suits buttons that act once, such as
// btn-mark-answered.
void ControlBarTelemetry::trackClick(const std::string& elementId, const std::optional<std::string>& state) {
    if (!telemetryClient) {
        return;
    }
    Events::ElementClick event;
    event.payloadVersion = 1;
    event.itemName = elementId;
    event.featurePart = kFeaturePart;
    event.entity = kEntity;
    event.entityId = slideshowId;
    telemetryClient->track(std::move(event), customData(state));
}

// The state names what the press leads to, not what was there before: the coordinator passes the
// new value, so opening Q&A sends "visible".
void ControlBarTelemetry::trackToggleQa(bool visible) {
    trackClick("btn-toggle-qa", visible ? "visible" : "hidden");
}

void ControlBarTelemetry::trackToggleJoining(bool visible) {
    trackClick("btn-joining-instructions", visible ? "visible" : "hidden");
}

void ControlBarTelemetry::trackHighlightQuestion(bool highlighted) {
    trackClick("btn-highlight-question", highlighted ? "highlighted" : "unhighlighted");
}

void ControlBarTelemetry::trackShowResults(bool visible) {
    trackClick("btn-show-results", visible ? "visible" : "hidden");
}

// Takes the requested lock state, as lockAction passes it before the model has changed.
void ControlBarTelemetry::trackLockVoting(bool locked) {
    trackClick("btn-lock-voting", locked ? "locked" : "unlocked");
}

}  // namespace tavit::addin::controlbar
