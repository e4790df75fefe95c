// The answer to a request: status, header fields and body (or the file a download went to).
#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "tavit/http/Headers.h"

namespace tavit::platform::http {

// The most of the body of an answer that is not a success (a redirect, an error) that any request takes,
// whatever its own max_body_size: such a body only tells of an error, so the transfer stops past it, the
// response holding its first kLongestUnsuccessfulBody + 1 bytes (decoded) and marked body_truncated.
inline constexpr std::size_t kLongestUnsuccessfulBody = 4 * 1024;

struct Response {
    int status = 0;
    Headers headers;
    // The body, decoded from its content encoding. Empty for a download that succeeded (see `file`).
    std::string body;
    // The URL that answered.
    std::string url;
    // A download's file; empty otherwise.
    std::filesystem::path file;
    // The body went past the request's max_body_size (or, for an answer that is not a success,
    // kLongestUnsuccessfulBody) and the transfer was stopped there.
    bool body_truncated = false;

    // The body as JSON; throws HttpError (decoding_failed) when it is not JSON.
    nlohmann::json json() const;
};

// The validation of most requests: 200 to 299.
bool successful(int status);

}  // namespace tavit::platform::http
