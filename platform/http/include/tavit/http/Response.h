// The answer to a request: status, header fields and body (or the file a download went to).
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "tavit/http/Headers.h"

namespace tavit::platform::http {

struct Response {
    int status = 0;
    Headers headers;
    // The body, decoded from its content encoding. Empty for a download that succeeded (see `file`).
    std::string body;
    // The URL that answered.
    std::string url;
    // A download's file; empty otherwise.
    std::filesystem::path file;
    // The body went past the request's max_body_size and the transfer was stopped there.
    bool body_truncated = false;

    // The body as JSON; throws HttpError (decoding_failed) when it is not JSON.
    nlohmann::json json() const;
};

// The validation of most requests: 200 to 299.
bool successful(int status);

}  // namespace tavit::platform::http
