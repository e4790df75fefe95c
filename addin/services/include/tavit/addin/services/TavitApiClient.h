// The add-in's client of the service's REST API. Every request goes through the client's own session
// with a 5-second idle time-out; failures are logged and turned into an empty result, never thrown.
//
// The event, poll and feature-flag calls are authorised: they carry authInterceptor as their own
// interceptor (the sign-in's retry handler signs each attempt and re-authorizes once after a 401), and
// without one they send nothing. Ids go into the path as one escaped segment each: they come from
// presentations and pages, and must not steer the request elsewhere. Telemetry is never authorised: its
// requests carry only the session's headers, whatever authInterceptor holds, and are never retried.
// What a warning quotes of an answer is blanked first by authInterceptor's redaction: no secret the sign-in
// holds or was issued reaches a line, nor a piece of one cut short.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/addin/models/FeatureFlags.h"
#include "tavit/addin/models/Poll.h"
#include "tavit/addin/models/TavitEvent.h"
#include "tavit/addin/services/AuthInterceptor.h"
#include "tavit/async/Task.h"
#include "tavit/common/endpoints/ServiceEndpoints.h"
#include "tavit/common/environment/Environment.h"
#include "tavit/common/telemetry/TelemetryWritable.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Request.h"
#include "tavit/http/Session.h"
#include "tavit/log/Logger.h"
#include "tavit/result/Result.h"

namespace tavit::addin::services {

// The client's one error of its own.
class TavitApiError : public std::runtime_error {
  public:
    enum class Case { authInterceptorNotInitialized };

    explicit TavitApiError(Case kind)
        : std::runtime_error("Auth interceptor is not initialized."), kind_(kind) {}
    Case kind() const { return kind_; }

  private:
    Case kind_;
};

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

    // Signs the requests that need the user's authority (not telemetry), and blanks the sign-in's secrets in
    // what the warnings quote of their answers. Set by the owner.
    std::shared_ptr<AuthInterceptor> authInterceptor;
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

    // Blanks the secrets in a text.
    using Redaction = std::function<std::string(std::string_view)>;

    // The JSON of an answer's body, under the records' depth bound. Throws HttpError (decoding_failed,
    // naming `url`) for an empty body, text that is not JSON, or nesting deeper than the bound; the few
    // bytes its text quotes from where the fault lies are quoted from the body blanked by `redact` (of the
    // secret shapes alone when it is empty), never from the body as it came. Only a window of the body
    // around the fault is blanked (see faultReason()): the warning costs what it quotes, not the answer.
    static common::Json answerJson(std::string_view body, const std::string& url,
                                   const Redaction& redact = {});
    // The JSON reader's `reason` for `body` with the bytes it quotes from the fault taken from the body
    // blanked by `redact`: a window a margin wider than the quote on either side, cut between characters,
    // is blanked, and the quote taken from it; so a held secret that straddles the quote's ends is blanked
    // whole. A reason that names no place is blanked as it is.
    static std::string faultReason(std::string_view body, std::string_view reason, const Redaction& redact);

    // GET events/<eventUuid>.
    platform::async::Task<std::optional<models::TavitEvent>> fetchEvent(std::string eventUuid) const;
    // GET events/<eventUuid>/polls-v2/<pollUuid>.
    platform::async::Task<std::optional<models::Poll>> fetchPoll(std::string eventUuid,
                                                                 std::string pollUuid) const;
    // GET events/<eventUuid>/polls-v2.
    platform::async::Task<std::optional<std::vector<models::Poll>>> fetchAllPolls(
        std::string eventUuid) const;
    // PUT events/<eventUuid>/polls-v2/<pollUuid> with {"uuid": pollUuid, "active": false}.
    platform::async::Task<void> deactivatePoll(std::string eventUuid, std::string pollUuid) const;
    // GET feature-flags/user/<userId>, with the query "accountId" only when an account is given.
    platform::async::Task<std::optional<models::FeatureFlagsEvalResponse>> getUserFeatureFlags(
        std::string userId, std::optional<std::string> accountId) const;

    // POSTs the envelope to "telemetry" (keys in snake_case when asked); true only for a 204 answer.
    // Any failure is logged as a warning and gives false.
    platform::async::Task<bool> recordTelemetryEvent(common::telemetry::AnyTelemetryWritable envelope,
                                                     bool convertKeysToSnakeCase) const;

  private:
    // The body of a 200 answer to the request signed by `interceptor`, as JSON; throws every failure.
    platform::async::Task<common::Json> authorisedJson(platform::http::Request request,
                                                       std::shared_ptr<AuthInterceptor> interceptor) const;
    // The answer to the authorised request decoded as a T, or the text of what failed (the transport, the
    // service's status, the sign-in of the request, the answer's shape, the call's cancellation) with the
    // sign-in's secrets blanked.
    template <typename T>
    platform::async::Task<platform::Result<T, std::string>> decodedAnswer(
        platform::http::Request request) const;

    platform::log::Logger log_;
    Service service_;
    platform::http::Session session_;
};

}  // namespace tavit::addin::services
