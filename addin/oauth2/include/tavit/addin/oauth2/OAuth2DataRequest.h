// One request waiting in a data loader's queue while its client re-authorizes.
#pragma once

#include <any>
#include <functional>

#include "tavit/addin/oauth2/OAuth2Response.h"
#include "tavit/http/Request.h"

namespace tavit::addin::oauth2 {

struct OAuth2DataRequest {
    using Callback = std::function<void(OAuth2Response)>;

    OAuth2DataRequest(platform::http::Request request, Callback callback)
        : request(std::move(request)), callback(std::move(callback)) {}

    // The request to send (again).
    const platform::http::Request request;
    // Receives the final answer.
    const Callback callback;
    // Free for the one who queues it (the retry handler keeps its retry decision's completion here).
    std::any context;
};

}  // namespace tavit::addin::oauth2
