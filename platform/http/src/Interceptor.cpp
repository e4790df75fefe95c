/*
 * Numbers requests across the whole process and supplies the default interceptor, which sends
 * requests unchanged and never retries.
 */
#include "tavit/http/Interceptor.h"

#include <atomic>

namespace tavit::platform::http {

namespace {
std::atomic<std::uint64_t> g_requests_started{0};
}  // namespace

std::uint64_t requests_started() {
    return g_requests_started.load(std::memory_order_acquire);
}

std::uint64_t next_start_order() {
    // fetch_add returns the earlier count, so the first number is 1.
    return g_requests_started.fetch_add(1, std::memory_order_acq_rel) + 1;
}

async::Task<Request> Interceptor::adapt(Request request) {
    co_return request;
}

async::Task<RetryDecision> Interceptor::retry(Request, HttpError, int) {
    co_return RetryDecision::do_not_retry();
}

}  // namespace tavit::platform::http
