/*
 * Checks URL text, keeps it beside its parsed components, and resolves references against a base
 * by the steps of RFC 3986, section 5.2. Splitting and composing are left to UrlComponents; here
 * the reference's parts are combined with the base's, dot segments are folded out of the path, and
 * the result is composed again. Parsing keeps the text as given, while resolving against a base
 * yields the composed spelling, so the two can differ. A failure at either step comes back as
 * nullopt.
 */
#include "tavit/url/Url.h"

namespace tavit::platform::url {

namespace {

// Section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // For "/a/../c", "/a" is already in the output when "/../c" shrinks to "/c" and erases
            // it, leaving "/c". With nothing left to erase, further ".." segments simply vanish at
            // the root.
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const auto slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search skips a leading slash, so the slash travels with its segment and the loop
            // consumes at least one character.
            const auto next = input.find('/', input[0] == '/' ? 1 : 0);
            const auto segment = input.substr(0, next);
            output += segment;
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

// Whether a segment of `path` is "." or "..", the only ones remove_dot_segments changes.
bool has_dot_segment(std::string_view path) {
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        const auto segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (segment == "." || segment == "..") {
            return true;
        }
        if (slash == std::string_view::npos) {
            return false;
        }
        start = slash + 1;
    }
}

// Whether `components` compose back into `text`, the text they were parsed from, known without composing
// them: a scheme and a bare host, and not a character besides what composing writes.
bool composes_as_written(const UrlComponents& components, std::string_view text) {
    if (!components.scheme || !components.host || components.user || components.password || components.port) {
        return false;
    }
    std::size_t size = components.scheme->size() + 3 + components.host->size() + components.path.size();
    if (components.query) {
        size += 1 + components.query->size();
    }
    if (components.fragment) {
        size += 1 + components.fragment->size();
    }
    return size == text.size();
}

// Section 5.2.3.
std::string merge(const UrlComponents& base, const std::string& reference_path) {
    if (base.host && base.path.empty()) {
        return "/" + reference_path;
    }
    // Base "/a/b" and reference "c" give "/a/c": what follows the last slash is replaced.
    const auto slash = base.path.rfind('/');
    if (slash == std::string::npos) {
        return reference_path;
    }
    return base.path.substr(0, slash + 1) + reference_path;
}

void take_authority(UrlComponents& target, const UrlComponents& source) {
    target.user = source.user;
    target.password = source.password;
    target.host = source.host;
    target.port = source.port;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    auto components = UrlComponents::parse(text);
    if (!components) {
        return std::nullopt;
    }
    return Url(std::string(text), std::move(*components));
}

std::optional<Url> Url::resolve(std::string_view reference, const std::optional<Url>& base) {
    auto parsed = parse(reference);
    if (!parsed || !base) {
        return parsed;
    }
    const UrlComponents& r = parsed->components_;
    // A reference with its own scheme takes nothing from the base, and without dot segments its
    // path needs no rewriting.
    if (r.scheme && !has_dot_segment(r.path)) {
        // The target is the reference itself, most often written as it is composed.
        if (composes_as_written(r, parsed->text_)) {
            return parsed;
        }
        auto text = r.string();
        if (!text) {
            return std::nullopt;
        }
        if (*text == parsed->text_) {
            return parsed;
        }
        return Url(std::move(*text), std::move(parsed->components_));
    }
    const UrlComponents& b = base->components_;
    UrlComponents t;
    if (r.scheme) {
        t = r;
        t.path = remove_dot_segments(r.path);
    } else {
        if (r.host) {
            take_authority(t, r);
            t.path = remove_dot_segments(r.path);
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = b.path;
                // With an empty reference path the base's query survives unless the reference has
                // its own, even an empty one: "?" alone replaces it.
                t.query = r.query ? r.query : b.query;
            } else {
                t.path = remove_dot_segments(r.path.starts_with('/') ? r.path : merge(b, r.path));
                t.query = r.query;
            }
            take_authority(t, b);
        }
        t.scheme = b.scheme;
    }
    t.fragment = r.fragment;
    auto text = t.string();
    // Composing can fail although both inputs parsed: base "a:b" with "/..//c" gives the path
    // "//c" and no host, which would read back as an authority.
    if (!text) {
        return std::nullopt;
    }
    return Url(std::move(*text), std::move(t));
}

bool Url::has_scheme(std::string_view name) const {
    const auto& scheme = components_.scheme;
    if (!scheme || scheme->size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (lower((*scheme)[i]) != lower(name[i])) {
            return false;
        }
    }
    return true;
}

std::string Url::path_extension() const {
    const std::string& path = components_.path;
    const auto slash = path.rfind('/');
    const std::string_view segment =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    const auto dot = segment.rfind('.');
    // A leading dot starts a name, not an extension: ".profile" gives an empty string, while
    // "x.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return std::string(segment.substr(dot + 1));
}

}  // namespace tavit::platform::url
