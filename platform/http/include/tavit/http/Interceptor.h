// A session's hooks around every attempt of a request: adapt() changes the request just before it is
// sent (a fresh access token ...), retry() decides what happens after an attempt failed. Both are tasks and
// run on the executor of the coroutine that awaits the request.
//
// An attempt is adapted when its turn comes: of one session's requests that have an interceptor, at most as
// many per origin as the I/O thread opens connections to a host are adapted and under way at once, and the
// others wait in line unsigned. An attempt keeps its turn until retry() has decided (a retry after a delay
// gives it back while it waits), so that requests waiting behind a refused one are signed only after the
// interceptor has renewed what was refused. Neither hook may therefore await another request of the same
// session to the same origin.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>

#include "tavit/async/Task.h"
#include "tavit/http/HttpError.h"
#include "tavit/http/Request.h"

namespace tavit::platform::http {

struct RetryDecision {
    enum class Kind { do_not_retry, retry, retry_after, fail };

    Kind kind = Kind::do_not_retry;
    std::chrono::milliseconds delay{0};
    // What the request fails with instead of the attempt's error (kind fail).
    std::exception_ptr error;

    static RetryDecision do_not_retry() { return {}; }
    static RetryDecision retry() { return {Kind::retry, {}, {}}; }
    // Waits on the session's clock, then runs the request again.
    static RetryDecision retry_after(std::chrono::milliseconds delay) {
        return {Kind::retry_after, delay, {}};
    }
    static RetryDecision fail(std::exception_ptr error) { return {Kind::fail, {}, std::move(error)}; }
};

// How many requests sessions have started in this process so far: a request whose start_order is at most
// a value read at some moment started before it.
std::uint64_t requests_started();
// Takes the next start order (the session, as a request starts).
std::uint64_t next_start_order();

class Interceptor {
  public:
    virtual ~Interceptor() = default;

    // Gives the request as it is to be sent. An exception fails the request (adaptation_failed; an
    // HttpError is passed on as it is).
    virtual async::Task<Request> adapt(Request request);

    // Asked after every failed attempt except a cancelled one: a transport error, a refused status, a
    // failed adaptation. `request` is the attempt as adapt() gave it (as it was before, when adapt()
    // failed); a retry adapts the session's request again. `retry_count` counts the retries made so far.
    // The default never retries.
    virtual async::Task<RetryDecision> retry(Request request, HttpError error, int retry_count);
};

}  // namespace tavit::platform::http
