/*
 * Posts one telemetry envelope as JSON and turns any std::exception on the way, from encoding to
 * transfer, into a logged warning and a false result, so callers branch on a bool instead of
 * catching.
 */
#include "tavit/common/telemetry/TelemetryApi.h"

#include <exception>
#include <string>
#include <utility>

#include "tavit/common/records/JSONWriter.h"

namespace tavit::common::telemetry {

platform::async::Task<bool> postTelemetryEvent(
    platform::http::Session session, std::string baseUrl, AnyTelemetryWritable envelope,
    bool convertKeysToSnakeCase, platform::log::Logger log,
    std::function<void(platform::http::Request&)> requestModifier) {
    std::string failure;
    try {
        const JSONWriter writer{false, false,
                                convertKeysToSnakeCase ? JSONWriter::KeyEncoding::convertToSnakeCase
                                                       : JSONWriter::KeyEncoding::useDefaultKeys};
        platform::http::Request request =
            platform::http::Request::post(baseUrl + kTelemetryApiPath, writer.encode(envelope));
        request.headers.set("Content-Type", "application/json");
        request.follow_redirects = false;
        // Runs after the defaults are set, so the hook can override them; calling an empty
        // std::function would throw.
        if (requestModifier)
            requestModifier(request);
        // Only 204 is accepted: a 200 counts as a refusal and ends in the catch below.
        co_await session.send(std::move(request), [](int status) { return status == 204; });
        co_return true;
    } catch (const std::exception& error) {
        // The refusal, the transfer's error, the cancellation or an envelope that cannot be written.
        failure = error.what();
    }
    log.warning("Unable to record telemetry event: " + failure);
    co_return false;
}

}  // namespace tavit::common::telemetry
