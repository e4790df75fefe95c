// URI references of RFC 3986: parsing into their five components and resolving a relative reference
// against a base (section 5.2). Parsing is strict about characters: a text with a blank, a non-ASCII
// character or a stray "%" is not a URL, so a caller that wants to accept such a text encodes it first.
// Components are kept as written (no case folding, no percent-decoding), so a scheme written in capitals
// stays in capitals and two URLs are equal when their texts are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavit::platform::url {

class Url {
  public:
    // nullopt when the text is not a URI reference.
    static std::optional<Url> parse(std::string_view text);
    // Parses `reference` and resolves it against `base` when one is given; nullopt when it does not parse.
    static std::optional<Url> resolve(std::string_view reference, const std::optional<Url>& base);

    const std::optional<std::string>& scheme() const { return scheme_; }
    const std::optional<std::string>& authority() const { return authority_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // The parts of the authority "user:password@host:port", as written; the host keeps the brackets of an
    // IP literal. Nothing when the URL has no authority or the authority lacks the part.
    std::optional<std::string> user() const;
    std::optional<std::string> host() const;
    std::optional<std::string> port() const;
    // True when the scheme is `name`, compared as schemes are, without regard to letter case.
    bool has_scheme(std::string_view name) const;

    // The text after the last "." of the path's last segment; empty when there is none.
    std::string path_extension() const;
    // The whole reference, recomposed (section 5.3).
    std::string text() const;

    bool operator==(const Url& other) const = default;

  private:
    std::optional<std::string> scheme_;
    std::optional<std::string> authority_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace tavit::platform::url
