// The client's automatic network instrumentation, as a session's request observer: with the options of
// the started client it
// - adds a "traceparent" header to requests for the trace-propagation targets (the active span's trace,
//   else a trace of this instrumentation's own, not sampled);
// - adds an "http" breadcrumb for every answer and every transport error (the URL without its user
//   information, query and fragment, the method, the status), which the options' breadcrumb filter then
//   sees; events, tags and spans show the URL in the same form;
// - captures an error event for an answer with a server-error status (500 to 599) from a failed-request
//   target;
// - records an "http.client" child span of the active span.
// A target matches when the request's URL contains it. Nothing happens while the client is not started.
// Sessions that carry the client's own envelopes must not use it.
#pragma once

#include <memory>
#include <string>

#include "tavit/crash/CrashReporter.h"
#include "tavit/http/RequestObserver.h"

namespace tavit::platform::crash {

class NetworkInstrumentation final : public http::RequestObserver {
  public:
    explicit NetworkInstrumentation(std::shared_ptr<CrashReporter> reporter);

    Token will_send(http::Request& request) override;
    void did_receive(const Token& token, const http::Request& request, const http::Response& response,
                     std::chrono::milliseconds duration) override;
    void did_fail(const Token& token, const http::Request& request, const http::HttpError& error,
                  std::chrono::milliseconds duration) override;

  private:
    std::shared_ptr<CrashReporter> reporter_;
    // The trace of requests made outside any span.
    const std::string trace_id_;
};

}  // namespace tavit::platform::crash
