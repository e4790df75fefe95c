#include "tavit/addin/services/TavitApiClient.h"

#include <chrono>
#include <utility>

#include "tavit/common/telemetry/TelemetryApi.h"

namespace tavit::addin::services {

namespace {

using common::environment::Environment;

constexpr std::chrono::seconds kRequestTimeout{5};

platform::http::Session ownSession(platform::http::IoThread& io,
                                   const std::map<std::string, std::string>& headers,
                                   const platform::http::TlsTrust& trust) {
    platform::http::SessionConfiguration configuration;
    for (const auto& [name, value] : headers)
        configuration.default_headers.set(name, value);
    configuration.default_headers.set("Accept", "application/json");
    configuration.trust = trust;
    return platform::http::Session(io, std::move(configuration));
}

}  // namespace

TavitApiClient::TavitApiClient(Service service, platform::http::IoThread& io,
                               std::map<std::string, std::string> headers,
                               std::optional<platform::http::Session> session, platform::log::Logger log)
    : requestModifier([](platform::http::Request& request) { request.timeout = kRequestTimeout; }),
      log_(std::move(log)),
      service_(std::move(service)),
      session_(session ? std::move(*session) : ownSession(io, headers, service_.trust)) {}

std::string TavitApiClient::baseUrl(Environment environment, const common::endpoints::ServiceApiHosts& hosts,
                                    const std::optional<std::string>& clusterId) {
    return common::endpoints::serviceApiBaseUrl(environment, hosts, clusterId.value_or(kDefaultClusterId));
}

std::string TavitApiClient::baseUrl() const {
    return baseUrl(service_.environment, service_.hosts, clusterId);
}

platform::async::Task<bool> TavitApiClient::recordTelemetryEvent(
    common::telemetry::AnyTelemetryWritable envelope, bool convertKeysToSnakeCase) const {
    // The session has no interceptor: the telemetry request is neither signed nor retried.
    return common::telemetry::postTelemetryEvent(session_, baseUrl(), std::move(envelope),
                                                 convertKeysToSnakeCase, log_, requestModifier);
}

}  // namespace tavit::addin::services
