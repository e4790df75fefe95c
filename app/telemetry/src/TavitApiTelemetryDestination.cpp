/*
 * Sends telemetry events over an HTTP session that each destination builds for itself. The
 * constructor sets up that session once from the caller's headers and trust settings, and every
 * write reuses it, passing the envelope on with the base URL and logger.
 */
#include "tavit/app/telemetry/TavitApiTelemetryDestination.h"

#include <utility>

#include "tavit/common/telemetry/TelemetryApi.h"

namespace tavit::app::telemetry {

namespace {

platform::http::Session ownSession(platform::http::IoThread& io,
                                   const std::map<std::string, std::string>& headers,
                                   platform::http::TlsTrust trust) {
    platform::http::SessionConfiguration configuration;
    for (const auto& [name, value] : headers)
        configuration.default_headers.set(name, value);
    // Set after the loop, so that no Accept entry among the caller's headers comes later than this
    // one.
    configuration.default_headers.set("Accept", "application/json");
    configuration.trust = std::move(trust);
    return platform::http::Session(io, std::move(configuration));
}

}  // namespace

TavitApiTelemetryDestination::TavitApiTelemetryDestination(std::string baseUrl,
                                                           const std::map<std::string, std::string>& headers,
                                                           platform::http::IoThread& io,
                                                           platform::http::TlsTrust trust,
                                                           platform::log::Logger log)
    : log_(std::move(log)),
      session_(ownSession(io, headers, std::move(trust))),
      baseUrl_(std::move(baseUrl)) {}

platform::async::Task<bool> TavitApiTelemetryDestination::write(
    common::telemetry::AnyTelemetryWritable envelope, bool convertKeysToSnakeCase) const {
    // Not a coroutine itself: it hands back the task of postTelemetryEvent, whose bool reaches the
    // caller unchanged.
    return common::telemetry::postTelemetryEvent(session_, baseUrl_, std::move(envelope),
                                                 convertKeysToSnakeCase, log_, {});
}

}  // namespace tavit::app::telemetry
