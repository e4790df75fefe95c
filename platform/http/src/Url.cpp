/*
 * Splits a URL with libcurl's parser and copies the parts into strings, giving nothing when the
 * text does not parse. Schemes libcurl cannot transfer are accepted too.
 */
#include "tavit/http/Url.h"

#include <curl/curl.h>

#include <memory>

namespace tavit::platform::http {

namespace {

using CurlText = std::unique_ptr<char, decltype(&curl_free)>;

// A part the URL lacks and a failed read both give an empty string.
std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) {
        return {};
    }
    const CurlText owner(text, &curl_free);
    return text;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
    // The parser takes a C string, so it would see only the text before an embedded null.
    if (text.empty() || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    const std::string copy(text);
    // Hosts stay as written: the callers compare them exactly.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    UrlParts parts;
    parts.scheme = part(url.get(), CURLUPART_SCHEME);
    parts.user = part(url.get(), CURLUPART_USER);
    parts.host = part(url.get(), CURLUPART_HOST);
    parts.port = part(url.get(), CURLUPART_PORT);
    // Only the path is percent-decoded: "/a%20b" becomes "/a b", while the query keeps its
    // escapes.
    parts.path = part(url.get(), CURLUPART_PATH, CURLU_URLDECODE);
    if (parts.path.empty()) {
        parts.path.push_back('/');
    }
    parts.query = part(url.get(), CURLUPART_QUERY);
    return parts;
}

}  // namespace tavit::platform::http
