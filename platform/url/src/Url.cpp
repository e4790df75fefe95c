#include "tavit/url/Url.h"

namespace tavit::platform::url {

namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// unreserved, reserved (gen-delims and sub-delims), and "%" as the start of an escape.
bool is_uri_character(char c) {
    if (is_alpha(c) || is_digit(c)) {
        return true;
    }
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case ':':
        case '/':
        case '?':
        case '#':
        case '[':
        case ']':
        case '@':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case '%':
            return true;
        default:
            return false;
    }
}

bool has_valid_characters(std::string_view text) {
    bool fragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!is_uri_character(c)) {
            return false;
        }
        if (c == '%' && (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2]))) {
            return false;
        }
        if (c == '#') {
            if (fragment) {
                return false;
            }
            fragment = true;
        }
    }
    return true;
}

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
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const auto slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            const auto next = input.find('/', input[0] == '/' ? 1 : 0);
            const auto segment = input.substr(0, next);
            output += segment;
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

// Section 5.2.3.
std::string merge(const Url& base, const std::string& reference_path) {
    if (base.authority() && base.path().empty()) {
        return "/" + reference_path;
    }
    const auto slash = base.path().rfind('/');
    if (slash == std::string::npos) {
        return reference_path;
    }
    return base.path().substr(0, slash + 1) + reference_path;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (!has_valid_characters(text)) {
        return std::nullopt;
    }
    Url url;
    // A scheme is letters, digits, "+", "-" and "." after a first letter, ending in ":" before any "/",
    // "?" or "#".
    if (!text.empty() && is_alpha(text[0])) {
        std::size_t i = 1;
        while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' ||
                                   text[i] == '-' || text[i] == '.')) {
            ++i;
        }
        if (i < text.size() && text[i] == ':') {
            url.scheme_ = std::string(text.substr(0, i));
            text.remove_prefix(i + 1);
        }
    }
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        url.fragment_ = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        url.query_ = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const auto slash = text.find('/');
        url.authority_ = std::string(text.substr(0, slash));
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    // Brackets belong to an IP literal of the authority, never to a path.
    if (text.find_first_of("[]") != std::string_view::npos) {
        return std::nullopt;
    }
    url.path_ = std::string(text);
    return url;
}

std::optional<Url> Url::resolve(std::string_view reference, const std::optional<Url>& base) {
    auto parsed = parse(reference);
    if (!parsed || !base) {
        return parsed;
    }
    const Url& r = *parsed;
    Url t;
    if (r.scheme_) {
        t = r;
        t.path_ = remove_dot_segments(r.path_);
    } else {
        if (r.authority_) {
            t.authority_ = r.authority_;
            t.path_ = remove_dot_segments(r.path_);
            t.query_ = r.query_;
        } else {
            if (r.path_.empty()) {
                t.path_ = base->path_;
                t.query_ = r.query_ ? r.query_ : base->query_;
            } else {
                t.path_ = remove_dot_segments(r.path_.starts_with('/') ? r.path_ : merge(*base, r.path_));
                t.query_ = r.query_;
            }
            t.authority_ = base->authority_;
        }
        t.scheme_ = base->scheme_;
    }
    t.fragment_ = r.fragment_;
    return t;
}

std::string Url::path_extension() const {
    const auto slash = path_.rfind('/');
    const std::string_view segment =
        slash == std::string::npos ? std::string_view(path_) : std::string_view(path_).substr(slash + 1);
    const auto dot = segment.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return std::string(segment.substr(dot + 1));
}

std::string Url::text() const {
    std::string out;
    if (scheme_) {
        out += *scheme_ + ":";
    }
    if (authority_) {
        out += "//" + *authority_;
    }
    out += path_;
    if (query_) {
        out += "?" + *query_;
    }
    if (fragment_) {
        out += "#" + *fragment_;
    }
    return out;
}

namespace {

// "userinfo@" is everything before the last "@" (a user name may not hold one unescaped, but be lenient).
std::string_view host_and_port(std::string_view authority) {
    const auto at = authority.rfind('@');
    return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

// Where the port's ":" stands, skipping the colons of an IP literal.
std::string_view::size_type port_colon(std::string_view host_port) {
    const auto closing = host_port.starts_with('[') ? host_port.find(']') : 0;
    if (closing == std::string_view::npos) {
        return std::string_view::npos;
    }
    return host_port.find(':', closing);
}

}  // namespace

std::optional<std::string> Url::user() const {
    if (!authority_) {
        return std::nullopt;
    }
    const auto at = authority_->rfind('@');
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view userinfo = std::string_view(*authority_).substr(0, at);
    return std::string(userinfo.substr(0, userinfo.find(':')));
}

std::optional<std::string> Url::host() const {
    if (!authority_) {
        return std::nullopt;
    }
    const std::string_view host_port = host_and_port(*authority_);
    return std::string(host_port.substr(0, port_colon(host_port)));
}

std::optional<std::string> Url::port() const {
    if (!authority_) {
        return std::nullopt;
    }
    const std::string_view host_port = host_and_port(*authority_);
    const auto colon = port_colon(host_port);
    if (colon == std::string_view::npos || colon + 1 == host_port.size()) {
        return std::nullopt;
    }
    return std::string(host_port.substr(colon + 1));
}

bool Url::has_scheme(std::string_view name) const {
    if (!scheme_ || scheme_->size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower((*scheme_)[i]) != lower(name[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace tavit::platform::url
