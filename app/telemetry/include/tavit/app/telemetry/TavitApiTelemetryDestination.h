// The app's destination for the service's telemetry API: a session of its own carrying exactly the
// caller's headers and "Accept: application/json", over which every envelope is posted to "telemetry"
// under the service API base. Copies share the session.
#pragma once

#include <map>
#include <string>

#include "tavit/common/telemetry/TelemetryDestination.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Session.h"
#include "tavit/http/TlsTrust.h"
#include "tavit/log/Logger.h"

namespace tavit::app::telemetry {

class TavitApiTelemetryDestination final : public common::telemetry::TelemetryDestination {
  public:
    // `baseUrl` ends with "/". `io` and `trust` are what every session of the process is made with.
    TavitApiTelemetryDestination(
        std::string baseUrl, const std::map<std::string, std::string>& headers, platform::http::IoThread& io,
        platform::http::TlsTrust trust,
        platform::log::Logger log = platform::log::Logger("TavitApiTelemetryDestination"));

    const platform::http::Session& session() const { return session_; }
    const std::string& baseUrl() const { return baseUrl_; }

    // True only when the service answered 204; every failure is logged as a warning and gives false.
    platform::async::Task<bool> write(common::telemetry::AnyTelemetryWritable envelope,
                                      bool convertKeysToSnakeCase) const override;

  private:
    platform::log::Logger log_;
    platform::http::Session session_;
    std::string baseUrl_;
};

}  // namespace tavit::app::telemetry
