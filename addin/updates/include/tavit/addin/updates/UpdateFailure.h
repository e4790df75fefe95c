// The failure stage and failure reason that update telemetry reports: the update telemetry event's own
// enumerations, so that an updater error and the event it is reported in share one definition.
#pragma once

#include <string_view>

#include "tavit/common/telemetry/IntegrationUpdateTelemetryEvent.h"

namespace tavit::addin::updates {

using FailureStage = common::telemetry::IntegrationUpdateTelemetryEvent::FailureStage;
using FailureReason = common::telemetry::IntegrationUpdateTelemetryEvent::FailureReason;

// The text telemetry sends ("restart_preparation", "invalid_signature" ...).
using common::telemetry::rawValue;
// The case name ("restartPreparation", "invalidSignature" ...), for log lines.
std::string_view caseName(FailureStage stage);
std::string_view caseName(FailureReason reason);

struct TelemetryFailure {
    FailureStage stage;
    FailureReason reason;

    friend bool operator==(const TelemetryFailure&, const TelemetryFailure&) = default;
};

}  // namespace tavit::addin::updates
