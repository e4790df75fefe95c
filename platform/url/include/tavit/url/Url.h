// A URL: text that parses as a URI reference of RFC 3986, kept as written, with its components. Parsing is
// strict about characters (UrlComponents): a text with a blank, a non-ASCII character or a stray "%" is not
// a URL, so a caller that wants to accept such a text encodes it first. Components are kept as written (no
// case folding, no percent-decoding), and two URLs are equal when their texts are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tavit/url/UrlComponents.h"

namespace tavit::platform::url {

class Url {
  public:
    // Nullopt when `text` is not a URL.
    static std::optional<Url> parse(std::string_view text);
    // Parses `reference` and resolves it against `base` when one is given (section 5.2); nullopt when it
    // does not parse or the result makes no URL.
    static std::optional<Url> resolve(std::string_view reference, const std::optional<Url>& base);

    const std::string& string() const { return text_; }
    const UrlComponents& components() const { return components_; }

    const std::optional<std::string>& scheme() const { return components_.scheme; }
    // Present when the URL has an authority, even an empty one ("file:///x").
    const std::optional<std::string>& host() const { return components_.host; }
    const std::optional<std::string>& user() const { return components_.user; }
    std::optional<int> port() const { return components_.port; }
    const std::string& path() const { return components_.path; }
    const std::optional<std::string>& query() const { return components_.query; }
    const std::optional<std::string>& fragment() const { return components_.fragment; }

    // True when the scheme is `name`, compared as schemes are, without regard to letter case.
    bool has_scheme(std::string_view name) const;
    // The text after the last "." of the path's last segment; empty when there is none.
    std::string path_extension() const;

    friend bool operator==(const Url& lhs, const Url& rhs) { return lhs.text_ == rhs.text_; }

  private:
    Url(std::string text, UrlComponents components)
        : text_(std::move(text)), components_(std::move(components)) {}

    std::string text_;
    UrlComponents components_;
};

}  // namespace tavit::platform::url
