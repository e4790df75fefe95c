// A URL taken apart as RFC 3986 describes it, without resolving it against a base: absolute URLs with an
// authority ("https://host:8443/path?q"), URLs without one ("urn:ietf:params:oauth:grant-type:jwt-bearer",
// "myapp:/callback") and relative references. Parsing refuses text that is not a URL (blanks, characters
// outside the URL character set, a bad port or percent escape), so a URL value always writes back to the
// text it was read from.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavit::platform::url {

struct UrlComponents {
    std::optional<std::string> scheme;
    // Present when the URL has an authority ("//" after the scheme), even an empty one ("file:///x").
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<int> port;
    // As written, percent escapes kept.
    std::string path;
    // Without the "?", percent escapes kept; absent when the URL has no "?".
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Nullopt when `text` is not a URL.
    static std::optional<UrlComponents> parse(std::string_view text);

    // The URL text of the components; nullopt when they do not make a URL (a path that would be read
    // as an authority, characters outside the URL set ...).
    std::optional<std::string> string() const;

    // "scheme: https host: example.com path: /a query: b=1": a readable form for errors and logs.
    std::string description() const;

    friend bool operator==(const UrlComponents&, const UrlComponents&) = default;
};

// `text` with every byte for which `keep` is false written as "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text, const std::function<bool(unsigned char)>& keep);

// The unreserved characters of RFC 3986: letters, digits, "-", ".", "_" and "~".
bool is_unreserved_character(unsigned char c);

// `text` as one path segment: every byte but the unreserved characters escaped, and a segment of only
// dots ("." or "..") escaped too, so that no value (an id from a document, say) can add, leave or climb
// out of a segment of the path it is put in.
std::string percent_encode_path_segment(std::string_view text);

// Nullopt when an escape is not "%" followed by two hexadecimal digits.
std::optional<std::string> percent_decode(std::string_view text);

// `text` without its user information, query and fragment: what a log line, an error text or a crash
// report may show of an address, since those parts may carry a password, a token or a code. Text the
// parser refuses (HTTP clients take more) is cut at its query or fragment and loses the authority's part
// up to its last "@".
std::string address_without_secrets(std::string_view text);

}  // namespace tavit::platform::url
