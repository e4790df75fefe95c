// The control bar's telemetry: its appearance and disappearance (alternating, so that each appearance is
// reported once until the bar goes away) and the presenter's clicks on its buttons. One per slide show.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tavit/common/telemetry/TelemetryClient.h"

namespace tavit::addin::controlbar {

class ControlBarTelemetry {
  public:
    using CustomData = common::telemetry::TelemetryClient::CustomData;

    ControlBarTelemetry(std::string slideshowId, std::optional<std::string> eventUuid,
                        std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient);

    const std::string slideshowId;
    const std::optional<std::string> eventUuid;
    const std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient;
    bool isDisplayed() const { return isDisplayed_; }

    void trackInitialized();
    void trackInitializationFailure(const std::string& reason);
    void trackHidden();
    void trackToggleQa(bool visible);
    void trackToggleJoining(bool visible);
    void trackHighlightQuestion(bool highlighted);
    void trackShowResults(bool visible);
    void trackLockVoting(bool locked);
    // A click on `elementId` carrying `state`, for the buttons that report themselves.
    void trackClick(const std::string& elementId, const std::optional<std::string>& state);

    // "event_uuid" when the event is known and "additional_info" when a state is given; none without both.
    std::optional<CustomData> customData(const std::optional<std::string>& state) const;

  private:
    bool isDisplayed_ = false;
};

}  // namespace tavit::addin::controlbar
