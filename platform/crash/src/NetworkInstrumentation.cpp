/*
 * Records HTTP requests for the crash reporter. Before a request goes out it may open a child span
 * and add a "traceparent" header; after the answer or the failure it finishes the span and may add
 * a breadcrumb, and for chosen 5xx answers it captures an event. The span travels as the token
 * that will_send() returns and the later call gets back, null when none was opened. Each call
 * reads the options afresh, and without options only the finishing of a span still happens.
 * Addresses are recorded through address_without_secrets(), while targets are matched against the
 * full URL.
 */
#include "tavit/crash/NetworkInstrumentation.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "tavit/url/UrlComponents.h"

namespace tavit::platform::crash {

namespace {

using RequestObserverToken = http::RequestObserver::Token;

// The span of one request, finished with its answer.
void finish_span(const RequestObserverToken& token, const std::string& status) {
    if (token) {
        // The cast is unchecked, so only tokens made by will_send() may arrive here.
        static_cast<const Span*>(token.get())->finish(status);
    }
}

bool matches(const std::string& url, const std::vector<std::string>& targets) {
    for (const auto& target : targets) {
        // A target matches as a plain, case-sensitive piece anywhere in the URL, query included.
        // Empty targets are skipped because find("") succeeds in every string.
        if (!target.empty() && url.find(target) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// 304 counts as "ok" and 503 as "internal_error". What no earlier test catches, such as 429 or a
// status below 200, becomes "invalid_argument".
std::string span_status(int status) {
    if (status >= 200 && status < 400) {
        return "ok";
    }
    if (status == 404) {
        return "not_found";
    }
    if (status == 401 || status == 403) {
        return "permission_denied";
    }
    return status >= 500 ? "internal_error" : "invalid_argument";
}

}  // namespace

// The trace id is drawn once and kept, so that requests sent while no span is active still share
// one trace.
NetworkInstrumentation::NetworkInstrumentation(std::shared_ptr<CrashReporter> reporter)
    : reporter_(std::move(reporter)), trace_id_(random_hex_id(32)) {}

http::RequestObserver::Token NetworkInstrumentation::will_send(http::Request& request) {
    const std::shared_ptr<const Options> options = reporter_->options();
    if (!options) {
        return nullptr;
    }
    const Span active = reporter_->active_span();
    Span span;
    // An empty trace id marks a span that does not exist; without an active one there is no parent
    // to hang a child on.
    if (options->enable_network_tracking && !active.trace_id().empty()) {
        span = active.start_child("http.client",
                                  request.method + " " + url::address_without_secrets(request.url));
        span.set_data("url", url::address_without_secrets(request.url));
        span.set_data("http.request.method", request.method);
    }
    if (options->enable_propagate_traceparent && matches(request.url, options->trace_propagation_targets)) {
        // The request's own span goes first, so that the server's work appears beneath this
        // request, then the active one. With neither, the header is put together from the kept
        // trace id and a fresh 16-digit parent id; its closing "00" flags say that the trace is
        // not sampled.
        const Span& carrier = !span.trace_id().empty() ? span : active;
        request.headers.set("traceparent", !carrier.trace_id().empty()
                                               ? carrier.traceparent()
                                               : "00-" + trace_id_ + "-" + random_hex_id(16) + "-00");
    }
    return span.trace_id().empty() ? nullptr : std::make_shared<Span>(span);
}

void NetworkInstrumentation::did_receive(const Token& token, const http::Request& request,
                                         const http::Response& response, std::chrono::milliseconds duration) {
    const std::shared_ptr<const Options> options = reporter_->options();
    // Finished before the options are checked, so a span opened earlier still ends if the options
    // are gone by now.
    finish_span(token, span_status(response.status));
    if (!options) {
        return;
    }
    const std::string url = url::address_without_secrets(request.url);
    if (options->enable_network_breadcrumbs) {
        Breadcrumb breadcrumb;
        breadcrumb.type = "http";
        breadcrumb.category = "http";
        // 503 gives error, 404 warning and 302 info.
        breadcrumb.level = response.status >= 500   ? Level::error
                           : response.status >= 400 ? Level::warning
                                                    : Level::info;
        breadcrumb.data = {{"url", url},
                           {"method", request.method},
                           {"status_code", response.status},
                           {"duration_ms", duration.count()}};
        reporter_->add_breadcrumb(std::move(breadcrumb));
    }
    // Comes after the breadcrumb on purpose of order: capture_event() takes the breadcrumbs held
    // at that moment, so the event includes the one for its own request. Only 500 to 599 qualify,
    // so a 404 leaves a breadcrumb at most.
    if (options->enable_capture_failed_requests && response.status >= 500 && response.status <= 599 &&
        matches(request.url, options->failed_request_targets)) {
        Event event;
        event.level = Level::error;
        event.message = "HTTP Client Error with status code: ";
        event.message.append(std::to_string(response.status));
        event.exceptions.push_back({"HTTPClientError", event.message});
        // Equal method, address and status give an equal fingerprint, so repeated failures of one
        // endpoint fall into one group.
        event.fingerprint = {"HTTPClientError", request.method, url, std::to_string(response.status)};
        event.tags = {{"http.method", request.method},
                      {"http.status_code", std::to_string(response.status)},
                      {"url", url}};
        // The id and the time are left empty for capture_event() to fill in. It may also drop the
        // event, through sampling or a full queue, and that goes unnoticed here.
        reporter_->capture_event(std::move(event));
    }
}

void NetworkInstrumentation::did_fail(const Token& token, const http::Request& request,
                                      const http::HttpError& error, std::chrono::milliseconds duration) {
    const std::shared_ptr<const Options> options = reporter_->options();
    finish_span(token, error.cancelled() ? "cancelled" : "internal_error");
    // A cancelled request has its span finished as "cancelled" but leaves no breadcrumb. Other
    // failures leave one with the error's text; no event is captured for them here.
    if (!options || !options->enable_network_breadcrumbs || error.cancelled()) {
        return;
    }
    Breadcrumb breadcrumb;
    breadcrumb.type = "http";
    breadcrumb.category = "http";
    breadcrumb.level = Level::error;
    breadcrumb.data = {{"url", url::address_without_secrets(request.url)},
                       {"method", request.method},
                       {"reason", error.what()},
                       {"duration_ms", duration.count()}};
    reporter_->add_breadcrumb(std::move(breadcrumb));
}

}  // namespace tavit::platform::crash
