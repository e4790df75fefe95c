#include "tavit/addin/services/TavitApiClient.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/common/records/DecodingError.h"
#include "tavit/common/records/JSONWriter.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/common/telemetry/TelemetryApi.h"
#include "tavit/result/Result.h"
#include "tavit/text/Codec.h"
#include "tavit/text/DecimalInteger.h"
#include "tavit/text/Quote.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::addin::services {

namespace {

using common::environment::Environment;

constexpr std::chrono::seconds kRequestTimeout{5};
// Small JSON answers: a server dripping bytes cannot hold a call longer than this.
constexpr std::chrono::seconds kRequestTotalTimeout{30};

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

// The text blanked by the interceptor's redaction, or of the secret shapes alone without one.
std::string redacted(const AuthInterceptor* interceptor, std::string_view text) {
    return interceptor != nullptr ? interceptor->redact(text) : oauth2::redactedText(text);
}

// What a warning quotes of an answer is blanked with this many bytes on either side of it, and no more of
// the answer is read: a held secret that reaches into the quote from beside it is blanked whole when it is
// no longer than this. A token travels in a header, which servers bound at 8 KiB.
constexpr std::size_t kRedactionMargin = 16 * 1024;
// The bytes the JSON reader's reason quotes from where the fault lies, "…" included.
constexpr std::size_t kFaultQuoteBytes = 32;

// The text of a decoding error of an answer's shape. Its coding path names the answer's own keys (a feature
// flag's name), which may be a secret: the path is composed only as far as the cut keeps it and the
// margin past that, blanked, and cut only then, so that no piece of a secret stands cut short.
std::string shapeFailure(const common::DecodingError& error, const AuthInterceptor* interceptor) {
    const std::size_t most = common::kDecodingErrorMaximumTextBytes;
    const std::size_t limit = most + kRedactionMargin;
    std::string text = error.description();
    if (!error.codingPath().empty()) {
        text += " (coding path: ";
        const std::size_t start = text.size();
        for (const std::string& component : error.codingPath()) {
            if (text.size() >= limit) {
                break;
            }
            if (text.size() > start && !component.starts_with('[')) {
                text += '.';
            }
            text.append(component, 0, limit - std::min(limit, text.size()));
        }
        text += ')';
    }
    return platform::text::quote(redacted(interceptor, platform::text::utf8_prefix(text, limit)), most);
}

std::string segment(const std::string& value) {
    return platform::url::percent_encode_path_segment(value);
}

platform::http::Request put(std::string url, const common::Json& body) {
    platform::http::Request request;
    request.method = "PUT";
    request.url = std::move(url);
    request.set_json_body(body);
    return request;
}

}  // namespace

TavitApiClient::TavitApiClient(Service service, platform::http::IoThread& io,
                               std::map<std::string, std::string> headers,
                               std::optional<platform::http::Session> session, platform::log::Logger log)
    : requestModifier([](platform::http::Request& request) {
          request.timeout = kRequestTimeout;
          request.total_timeout = kRequestTotalTimeout;
          // The service API answers in place; a redirect is never part of it.
          request.follow_redirects = false;
      }),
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

template <typename T>
platform::async::Task<platform::Result<T, std::string>> TavitApiClient::decodedAnswer(
    platform::http::Request request) const {
    // Read once: the owner may set it again while a request runs.
    const std::shared_ptr<AuthInterceptor> interceptor = authInterceptor;
    std::optional<std::string> failure;
    try {
        const common::Json body = co_await authorisedJson(std::move(request), interceptor);
        co_return common::decodeJson<T>(body);
    } catch (const common::DecodingError& error) {
        // Blanked before its cut.
        co_return platform::fail(shapeFailure(error, interceptor.get()));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    co_return platform::fail(redacted(interceptor.get(), *failure));
}

platform::async::Task<common::Json> TavitApiClient::authorisedJson(
    platform::http::Request request, std::shared_ptr<AuthInterceptor> interceptor) const {
    if (!interceptor) {
        throw TavitApiError(TavitApiError::Case::authInterceptorNotInitialized);
    }
    requestModifier(request);
    const platform::http::Response response = co_await session_.send(
        std::move(request), [](int status) { return status == 200; }, interceptor);
    co_return answerJson(response.body, response.url,
                         [interceptor](std::string_view text) { return interceptor->redact(text); });
}

common::Json TavitApiClient::answerJson(std::string_view body, const std::string& url,
                                        const Redaction& redact) {
    if (body.empty()) {
        throw platform::http::HttpError::decoding_failed(url, "the answer has no body");
    }
    // Read straight into the records' JSON, under their depth bound: a deeply nested answer fails here
    // instead of exhausting the stack of whatever walks it later.
    try {
        return common::parseJsonText(body);
    } catch (const common::DecodingError& error) {
        throw platform::http::HttpError::decoding_failed(url, faultReason(body, error.what(), redact));
    }
}

std::string TavitApiClient::faultReason(std::string_view body, std::string_view reason,
                                        const Redaction& redact) {
    const auto blank = [&redact](std::string_view text) {
        return redact ? redact(text) : oauth2::redactedText(text);
    };
    // "... at byte N: '<the bytes from N>'": the quote may be a piece of a token too short to be told for
    // one. Any other reason quotes none of the answer's bytes but a number's: it is blanked as it is.
    constexpr std::string_view kAt = " at byte ";
    const std::size_t at = reason.find(kAt);
    const std::size_t digits = at == std::string_view::npos ? at : at + kAt.size();
    const std::size_t open = digits == std::string_view::npos ? digits : reason.find(": '", digits);
    const std::optional<std::int64_t> fault =
        open == std::string_view::npos
            ? std::nullopt
            : platform::text::parse_decimal_integer(reason.substr(digits, open - digits));
    if (!fault || *fault < 0 || static_cast<std::uint64_t>(*fault) > body.size()) {
        return blank(reason);
    }
    // Cut first, between characters, a margin wider than the quote on either side; blank that; then quote
    // from where the fault lies in the blanked text. When a blank covers the fault, the quote starts with
    // it: every quoted byte comes from the blanked text.
    const auto faultAt = static_cast<std::size_t>(*fault);
    std::size_t first = faultAt > kRedactionMargin ? faultAt - kRedactionMargin : 0;
    for (int step = 0;
         step < 3 && first < faultAt && (static_cast<unsigned char>(body[first]) & 0xC0) == 0x80; ++step) {
        ++first;
    }
    const std::string_view window = platform::text::utf8_prefix(
        body.substr(first), faultAt - first + kFaultQuoteBytes + kRedactionMargin);
    const std::string blanked = blank(window);
    const std::string before = blank(window.substr(0, faultAt - first));
    const auto differ = std::mismatch(blanked.begin(), blanked.end(), before.begin(), before.end());
    std::size_t from = static_cast<std::size_t>(differ.first - blanked.begin());
    // The text before the fault ends inside a secret that it blanks from its start: the quote starts with
    // the blank that covers the fault.
    if (from == before.size() && before.ends_with(oauth2::kRedacted)) {
        from -= oauth2::kRedacted.size();
    }
    std::string text(reason.substr(0, open + 3));
    text += platform::text::quote(std::string_view(blanked).substr(from), kFaultQuoteBytes);
    text += '\'';
    return text;
}

platform::async::Task<std::optional<models::TavitEvent>> TavitApiClient::fetchEvent(
    std::string eventUuid) const {
    platform::Result<models::TavitEvent, std::string> event = co_await decodedAnswer<models::TavitEvent>(
        platform::http::Request::get(baseUrl() + "events/" + segment(eventUuid)));
    if (event)
        co_return std::move(*event);
    log_.warning("Unable to fetch event '" + platform::text::quote(eventUuid) +
                 "': " + platform::text::quote(event.error()));
    co_return std::nullopt;
}

platform::async::Task<std::optional<models::Poll>> TavitApiClient::fetchPoll(std::string eventUuid,
                                                                             std::string pollUuid) const {
    platform::Result<models::Poll, std::string> poll =
        co_await decodedAnswer<models::Poll>(platform::http::Request::get(
            baseUrl() + "events/" + segment(eventUuid) + "/polls-v2/" + segment(pollUuid)));
    if (poll)
        co_return std::move(*poll);
    log_.warning("Unable to fetch the poll with UUID '" + platform::text::quote(pollUuid) +
                 "': " + platform::text::quote(poll.error()));
    co_return std::nullopt;
}

platform::async::Task<std::optional<std::vector<models::Poll>>> TavitApiClient::fetchAllPolls(
    std::string eventUuid) const {
    platform::Result<std::vector<models::Poll>, std::string> polls =
        co_await decodedAnswer<std::vector<models::Poll>>(
            platform::http::Request::get(baseUrl() + "events/" + segment(eventUuid) + "/polls-v2"));
    if (polls)
        co_return std::move(*polls);
    log_.warning("Unable to fetch polls for event '" + platform::text::quote(eventUuid) +
                 "': " + platform::text::quote(polls.error()));
    co_return std::nullopt;
}

platform::async::Task<void> TavitApiClient::deactivatePoll(std::string eventUuid,
                                                           std::string pollUuid) const {
    // Built before the await: gcc 12 destroys a braced temporary of an awaited expression twice.
    models::PollSimplified deactivated;
    deactivated.uuid = pollUuid;
    deactivated.active = false;
    platform::http::Request request =
        put(baseUrl() + "events/" + segment(eventUuid) + "/polls-v2/" + segment(pollUuid),
            common::encodeJson(deactivated));
    // Decoded to check the answer, which says nothing the caller needs.
    const platform::Result<models::PollSimplified, std::string> answer =
        co_await decodedAnswer<models::PollSimplified>(std::move(request));
    if (!answer)
        log_.warning("Unable to deactivate the poll with UUID '" + platform::text::quote(pollUuid) +
                     "': " + platform::text::quote(answer.error()));
}

platform::async::Task<std::optional<models::FeatureFlagsEvalResponse>> TavitApiClient::getUserFeatureFlags(
    std::string userId, std::optional<std::string> accountId) const {
    std::string url = baseUrl() + "feature-flags/user/" + segment(userId);
    if (accountId) {
        url.append("?accountId=")
            .append(platform::url::percent_encode(*accountId, platform::url::is_unreserved_character));
    }
    platform::Result<models::FeatureFlagsEvalResponse, std::string> flags =
        co_await decodedAnswer<models::FeatureFlagsEvalResponse>(
            platform::http::Request::get(std::move(url)));
    if (flags)
        co_return std::move(*flags);
    log_.warning("Unable to fetch the feature flags: " + platform::text::quote(flags.error()));
    co_return std::nullopt;
}

platform::async::Task<bool> TavitApiClient::recordTelemetryEvent(
    common::telemetry::AnyTelemetryWritable envelope, bool convertKeysToSnakeCase) const {
    // The session has no interceptor: the telemetry request is neither signed nor retried.
    return common::telemetry::postTelemetryEvent(session_, baseUrl(), std::move(envelope),
                                                 convertKeysToSnakeCase, log_, requestModifier);
}

}  // namespace tavit::addin::services
