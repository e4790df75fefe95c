// A session's observer of the exchanges it makes, for instrumentation (breadcrumbs, failed-request events,
// trace headers): told just before each attempt goes out, and once when that attempt has its answer or
// its error. It never changes an outcome; it may only add headers to the attempt it is shown first.
// Called on the executor of the coroutine that awaits the request.
#pragma once

#include <chrono>
#include <memory>

#include "tavit/http/HttpError.h"
#include "tavit/http/Request.h"
#include "tavit/http/Response.h"

namespace tavit::platform::http {

class RequestObserver {
  public:
    virtual ~RequestObserver() = default;

    // What the observer keeps of one attempt between its two calls.
    using Token = std::shared_ptr<void>;

    // The attempt as it is about to be sent (after the modifier and the interceptor's adaptation).
    virtual Token will_send(Request& request) = 0;
    // The attempt's answer (whatever its status; redirects followed) or its transport error.
    virtual void did_receive(const Token& token, const Request& request, const Response& response,
                             std::chrono::milliseconds duration) = 0;
    virtual void did_fail(const Token& token, const Request& request, const HttpError& error,
                          std::chrono::milliseconds duration) = 0;
};

}  // namespace tavit::platform::http
