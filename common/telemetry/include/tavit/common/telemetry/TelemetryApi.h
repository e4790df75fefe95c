// The service's telemetry API as both deliverables call it: one POST of the envelope to "telemetry" under
// the service's API base, accepted only with 204. Every failure (refused status, transfer error,
// cancellation, an envelope that cannot be written) is logged as a warning and answered with false; the
// call never throws and is never retried.
#pragma once

#include <functional>
#include <string>

#include "tavit/async/Task.h"
#include "tavit/common/telemetry/TelemetryWritable.h"
#include "tavit/http/Request.h"
#include "tavit/http/Session.h"
#include "tavit/log/Logger.h"

namespace tavit::common::telemetry {

inline constexpr const char* kTelemetryApiPath = "telemetry";

// `baseUrl` ends with "/"; the path is appended as it stands. `requestModifier`, when set, adjusts the
// request before it is sent (the add-in's request time-out).
platform::async::Task<bool> postTelemetryEvent(platform::http::Session session, std::string baseUrl,
                                               AnyTelemetryWritable envelope, bool convertKeysToSnakeCase,
                                               platform::log::Logger log,
                                               std::function<void(platform::http::Request&)> requestModifier);

}  // namespace tavit::common::telemetry
