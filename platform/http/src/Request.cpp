/*
 * Builds requests from moved-in strings; get leaves the method at the default that Request
 * declares.
 */
#include "tavit/http/Request.h"

#include <nlohmann/json.hpp>

namespace tavit::platform::http {

Request Request::get(std::string url) {
    Request request;
    request.url = std::move(url);
    return request;
}

Request Request::post(std::string url, std::string body) {
    Request request;
    request.method = "POST";
    request.url = std::move(url);
    request.body = std::move(body);
    return request;
}

Request& Request::set_json_body(const nlohmann::json& value) {
    // dump throws on invalid UTF-8, before the old body or the header has changed.
    body = value.dump();
    headers.set("Content-Type", "application/json");
    return *this;
}

}  // namespace tavit::platform::http
