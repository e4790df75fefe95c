// One HTTP request as callers build it; the session adds its default headers and runs its modifier and
// interceptor on a copy.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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
    // The longest one attempt may take in all, however steadily bytes arrive; the session's
    // resource_timeout when absent. Fitted to what the request fetches.
    std::optional<std::chrono::milliseconds> total_timeout;
    // When set, a body received into memory that grows past this many bytes ends the transfer at once,
    // so that a peer cannot make the caller hold more than it expects; the response then holds the first
    // max_body_size + 1 bytes and is marked body_truncated. A download's file that would grow past it
    // fails the request instead. When absent, the session's max_body_size holds, and a body past it fails
    // the request (bad_server_response). The size is that of the decoded body. The body of an answer that
    // is not a success is cut at kLongestUnsuccessfulBody (Response.h) whichever limit is larger, unless
    // max_unsuccessful_body_size says otherwise.
    std::optional<std::size_t> max_body_size;
    // The most of the body of an answer that is not a success this request takes, for a request whose
    // error answers say what went wrong in their body at some length (a sign-in's token endpoint, whose
    // error description is the server's own text); kLongestUnsuccessfulBody when absent. Such a body past
    // it is cut as any other.
    std::optional<std::size_t> max_unsuccessful_body_size;
    // False: a redirect answer is the response. Requests that never expect a redirect, above all those
    // carrying a key, follow none.
    bool follow_redirects = true;
    // The body carries a secret (a token, a client's secret, a password): a redirect that would send it on
    // to another origin (307, 308) fails the request instead. Within the origin, or turned into a body-less
    // GET (303), the redirect is followed as any other.
    bool body_carries_secret = false;
    // Set by the session as the request starts: its place among the requests started in this process
    // (requests_started() in Interceptor.h); 0 for a request no session has started.
    std::uint64_t start_order = 0;

    static Request get(std::string url);
    static Request post(std::string url, std::string body = {});

    // The body becomes the compact JSON text of `value`, and Content-Type "application/json".
    Request& set_json_body(const nlohmann::json& value);
};

}  // namespace tavit::platform::http
