#include "tavit/addin/services/TavitApiClient.h"

#include <chrono>
#include <utility>

#include "tavit/common/records/JSONWriter.h"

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

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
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
    std::exception_ptr failure;
    try {
        const common::JSONWriter writer{false, false,
                                        convertKeysToSnakeCase
                                            ? common::JSONWriter::KeyEncoding::convertToSnakeCase
                                            : common::JSONWriter::KeyEncoding::useDefaultKeys};
        platform::http::Request request =
            platform::http::Request::post(baseUrl() + "telemetry", writer.encode(envelope));
        request.headers.set("Content-Type", "application/json");
        requestModifier(request);
        // The session has no interceptor: the telemetry request is neither signed nor retried.
        co_await session_.send(std::move(request), [](int status) { return status == 204; });
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    log_.warning("Unable to record telemetry event: " + describe(failure));
    co_return false;
}

}  // namespace tavit::addin::services
