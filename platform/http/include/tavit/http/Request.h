// One HTTP request as callers build it; the session adds its default headers and runs its modifier and
// interceptor on a copy.
#pragma once

#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "tavit/http/Headers.h"

namespace tavit::platform::http {

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    // How long the request may go without any traffic before it fails with timed_out; the session's idle
    // time-out when absent.
    std::optional<std::chrono::milliseconds> timeout;

    static Request get(std::string url);
    static Request post(std::string url, std::string body = {});

    // The body becomes the compact JSON text of `value`, and Content-Type "application/json".
    Request& set_json_body(const nlohmann::json& value);
};

}  // namespace tavit::platform::http
