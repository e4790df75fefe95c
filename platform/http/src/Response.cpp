/*
 * Parses a response body as JSON on each call and classifies status codes.
 */
#include "tavit/http/Response.h"

#include <nlohmann/json.hpp>

#include "tavit/http/HttpError.h"

namespace tavit::platform::http {

nlohmann::json Response::json() const {
    try {
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& error) {
        // Callers thus see HttpError, carrying the URL, for malformed or empty bodies.
        throw HttpError::decoding_failed(url, error.what());
    }
}

bool successful(int status) {
    return status >= 200 && status < 300;
}

}  // namespace tavit::platform::http
