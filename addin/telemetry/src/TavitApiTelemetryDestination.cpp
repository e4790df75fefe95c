/*
 * Forwards an envelope to the service client and awaits its answer; taken by value, the envelope
 * lives in the coroutine's frame.
 */
#include "tavit/addin/telemetry/TavitApiTelemetryDestination.h"

namespace tavit::addin::telemetry {

platform::async::Task<bool> TavitApiTelemetryDestination::write(
    common::telemetry::AnyTelemetryWritable envelope, bool convertKeysToSnakeCase) const {
    co_return co_await apiClient_->recordTelemetryEvent(std::move(envelope), convertKeysToSnakeCase);
}

}  // namespace tavit::addin::telemetry
