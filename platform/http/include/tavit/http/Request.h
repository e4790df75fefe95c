// One HTTP request as callers build it; the session adds its default headers and runs its modifier and
// interceptor on a copy.
#pragma once

#include <chrono>
#include <cstddef>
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
    // When set, a body received into memory that grows past this many bytes ends the transfer at once,
    // so that a peer cannot make the caller hold more than it expects; the response then holds the first
    // max_body_size + 1 bytes and is marked body_truncated.
    std::optional<std::size_t> max_body_size;

    static Request get(std::string url);
    static Request post(std::string url, std::string body = {});

    // The body becomes the compact JSON text of `value`, and Content-Type "application/json".
    Request& set_json_body(const nlohmann::json& value);
};

}  // namespace tavit::platform::http
