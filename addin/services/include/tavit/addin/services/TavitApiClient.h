// The add-in's client of the service's REST API. Every request goes through the client's own session
// with a 5-second idle time-out; failures are logged and turned into an empty result, never thrown.
//
// Telemetry is never authorised: its requests carry only the session's headers, whatever
// authInterceptor holds, and are never retried.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tavit/async/Task.h"
#include "tavit/common/endpoints/ServiceEndpoints.h"
#include "tavit/common/environment/Environment.h"
#include "tavit/common/telemetry/TelemetryWritable.h"
#include "tavit/http/Interceptor.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Request.h"
#include "tavit/http/Session.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::services {

class TavitApiClient {
  public:
    // Which API the client talks to: the environment picks the host and path of the base URL.
    struct Service {
        common::environment::Environment environment = common::environment::Environment::production;
        common::endpoints::ServiceApiHosts hosts;
        // The authorities the client's own session trusts.
        platform::http::TlsTrust trust;
    };

    // A session of its own over `io` carrying `headers` and "Accept: application/json" (replacing an
    // "Accept" of any case), unless `session` is given, which is used as it is (and `headers` ignored).
    TavitApiClient(Service service, platform::http::IoThread& io, std::map<std::string, std::string> headers,
                   std::optional<platform::http::Session> session = std::nullopt,
                   platform::log::Logger log = platform::log::Logger("TavitApiClient"));

    static constexpr const char* kDefaultClusterId = "eu1";

    // Signs the requests that need the user's authority (not telemetry). Set by the owner.
    std::shared_ptr<platform::http::Interceptor> authInterceptor;
    // The service cluster of the user's data; kDefaultClusterId when absent. Set by the owner.
    std::optional<std::string> clusterId;
    // Applied to every request of this client: the 5-second time-out.
    const std::function<void(platform::http::Request&)> requestModifier;

    const platform::http::Session& session() const { return session_; }

    // "https://<host>/<cluster>/api/v0.5/" and the like: the base URL of `environment` with the
    // cluster filled in; it ends with "/".
    static std::string baseUrl(common::environment::Environment environment,
                               const common::endpoints::ServiceApiHosts& hosts,
                               const std::optional<std::string>& clusterId);
    std::string baseUrl() const;

    // POSTs the envelope to "telemetry" (keys in snake_case when asked); true only for a 204 answer.
    // Any failure is logged as a warning and gives false.
    platform::async::Task<bool> recordTelemetryEvent(common::telemetry::AnyTelemetryWritable envelope,
                                                     bool convertKeysToSnakeCase) const;

  private:
    platform::log::Logger log_;
    Service service_;
    platform::http::Session session_;
};

}  // namespace tavit::addin::services
