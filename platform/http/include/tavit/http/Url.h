// The parts of an absolute URL, as the request layer reads them. Used wherever code decides by a URL's
// host or path (own domains, filters) without sending anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavit::platform::http {

struct UrlParts {
    // Lower case, as URL schemes compare.
    std::string scheme;
    // The user name before "@", still percent-encoded; empty when there is none.
    std::string user;
    // As written (not lower-cased); empty when the URL has none (a "file:" URL).
    std::string host;
    // Empty when the URL names none.
    std::string port;
    // Percent-decoded; "/" when the URL has no path.
    std::string path;
    // Without the "?"; empty when there is none.
    std::string query;
};

// Nullopt when the text is not an absolute URL (an empty text, a relative reference, a malformed one).
// Any scheme is accepted.
std::optional<UrlParts> parse_url(std::string_view text);

}  // namespace tavit::platform::http
