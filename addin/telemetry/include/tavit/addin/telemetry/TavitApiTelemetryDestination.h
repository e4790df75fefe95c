// Sends telemetry events to the service's telemetry API through the service client; the client's
// answer is the destination's result. Nothing of its own: no retry, no queue, no logging.
#pragma once

#include <memory>

#include "tavit/addin/services/TavitApiClient.h"
#include "tavit/common/telemetry/TelemetryDestination.h"

namespace tavit::addin::telemetry {

class TavitApiTelemetryDestination final : public common::telemetry::TelemetryDestination {
  public:
    explicit TavitApiTelemetryDestination(std::shared_ptr<const services::TavitApiClient> apiClient)
        : apiClient_(std::move(apiClient)) {}

    const std::shared_ptr<const services::TavitApiClient>& apiClient() const { return apiClient_; }

    platform::async::Task<bool> write(common::telemetry::AnyTelemetryWritable envelope,
                                      bool convertKeysToSnakeCase) const override;

  private:
    std::shared_ptr<const services::TavitApiClient> apiClient_;
};

}  // namespace tavit::addin::telemetry
