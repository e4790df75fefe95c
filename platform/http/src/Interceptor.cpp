#include "tavit/http/Interceptor.h"

namespace tavit::platform::http {

async::Task<Request> Interceptor::adapt(Request request) {
    co_return request;
}

async::Task<RetryDecision> Interceptor::retry(Request, HttpError, int) {
    co_return RetryDecision::do_not_retry();
}

}  // namespace tavit::platform::http
