// A session: the configuration shared by a group of requests (default headers, modifier, interceptor,
// redirect hook, time-outs, trusted authorities) and a pool of connections of its own. Requests are
// tasks: they start when awaited, and the awaiting coroutine resumes on its own executor whatever the
// outcome. Cancelling the task that awaits a request (TaskHandle::cancel) aborts the transfer, and the
// request fails with cancelled.
//
// Copies of a Session share one configuration and pool. The IoThread must outlive every request.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "tavit/async/Clock.h"
#include "tavit/async/Task.h"
#include "tavit/http/Headers.h"
#include "tavit/http/HttpError.h"
#include "tavit/http/Interceptor.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Request.h"
#include "tavit/http/RequestObserver.h"
#include "tavit/http/Response.h"
#include "tavit/http/TlsTrust.h"

namespace tavit::platform::http {

// Which statuses a request accepts; an empty one accepts every status.
using Validation = std::function<bool(int status)>;

// Decides about a redirect: given the request the redirect leads to and the answer that asked for it,
// gives the request to send instead (the same, a changed one) or none to stop and take the redirect
// answer as the response.
using RedirectHandler = std::function<std::optional<Request>(Request redirected, const Response& response)>;

struct SessionConfiguration {
    // Added to every request that has no field of the same name.
    Headers default_headers;
    // Changes every request once, after the default headers, before the first attempt.
    std::function<void(Request&)> modifier;
    std::shared_ptr<Interceptor> interceptor;
    // Empty: every redirect is followed, unless the request follows none (Request::follow_redirects). A
    // redirect to plain HTTP is never followed, and one to another scheme, host or port takes no field
    // along that may carry a credential (only Accept, Content-Type, User-Agent and the like), nor a body that
    // carries one (Request::body_carries_secret: the request fails instead).
    RedirectHandler redirect_handler;
    int max_redirects = 16;
    // No traffic for this long fails a request with timed_out (a request's own timeout wins).
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(60);
    // The longest one attempt of a request may take in all (a request's own total_timeout wins).
    std::chrono::milliseconds resource_timeout = std::chrono::minutes(2);
    // The longest body, decoded from its content encoding, of a request that sets no max_body_size of its
    // own; a longer one fails the request, so that a small compressed answer cannot fill memory or disk.
    std::size_t max_body_size = 16 * 1024 * 1024;
    TlsTrust trust;
    // The clock of retry_after; required only when the interceptor asks for a delay.
    async::Clock* clock = nullptr;
    // Told of every attempt; none: nobody is.
    std::shared_ptr<RequestObserver> observer;
};

class Session {
  public:
    // Throws std::invalid_argument when the trust's extra anchors hold no certificate. The system's anchors
    // are read once per process, off the caller's thread; a request fails (secure_connection_failed) when
    // they cannot be.
    explicit Session(IoThread& io, SessionConfiguration configuration = {});

    const SessionConfiguration& configuration() const;

    // The response to the request, whatever its status unless `validation` refuses it (unacceptable
    // status). Redirects are followed as the redirect handler says.
    async::Task<Response> send(Request request, Validation validation = {}) const;
    // The same with the request's own interceptor, used in place of the session's (none: the session's).
    // One session can so carry requests that are signed and retried beside requests that are not.
    async::Task<Response> send(Request request, Validation validation,
                               std::shared_ptr<Interceptor> interceptor) const;
    // The body of a successful answer as JSON.
    async::Task<nlohmann::json> send_json(Request request, Validation validation = &successful) const;
    // Streams the body of an accepted answer into `destination`, which appears only when the download is
    // complete (a failed one leaves nothing behind). Response::file is `destination`; Response::body is
    // empty, or the first bytes of the body of an answer that is not a success (kLongestUnsuccessfulBody).
    async::Task<Response> download(Request request, std::filesystem::path destination,
                                   Validation validation = &successful) const;

    struct State;

  private:
    std::shared_ptr<const State> state_;
};

}  // namespace tavit::platform::http
