// A sink for telemetry envelopes: the telemetry client hands every event to each destination of its list.
#pragma once

#include "tavit/async/Task.h"
#include "tavit/common/telemetry/TelemetryWritable.h"

namespace tavit::common::telemetry {

class TelemetryDestination {
  public:
    virtual ~TelemetryDestination() = default;

    // Records the envelope, with every key in snake_case when asked to. True when it was recorded; never
    // throws. Several writes may be in flight at once.
    virtual platform::async::Task<bool> write(AnyTelemetryWritable envelope,
                                              bool convertKeysToSnakeCase) const = 0;
};

}  // namespace tavit::common::telemetry
