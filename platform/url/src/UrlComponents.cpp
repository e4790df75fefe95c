/*
 * Splits URL text into parts, composes parts back into text, and percent-encodes or decodes
 * strings. Parsing peels off the fragment, then the query, scheme and authority, and what is left
 * is the path; each part is checked against the characters permitted there and stored still
 * escaped. Composing checks the parts again, since they can be changed after parsing, and refuses
 * combinations that would read back differently. In parsing, composing and decoding, bad input
 * gives nullopt rather than a partial result.
 */
#include "tavit/url/UrlComponents.h"

#include <algorithm>

#include <charconv>

namespace tavit::platform::url {

namespace {

// Plain ASCII ranges keep the answer independent of the locale. Bytes from 0x80 up fall in no
// class here, so they must arrive percent-escaped.
bool is_alpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(unsigned char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_unreserved(unsigned char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool is_sub_delim(unsigned char c) {
    switch (c) {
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
            return true;
        default:
            return false;
    }
}
bool is_pchar(unsigned char c) {
    return is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@';
}

// Every character is in the set or starts a well-formed percent escape.
template <typename Allowed>
bool well_formed(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // "%41" has size 3 and passes, while "%4" has size 2 and fails at i + 2 >= 2, before
            // anything past its end is read.
            if (i + 2 >= text.size() || !is_hex(static_cast<unsigned char>(text[i + 1])) ||
                !is_hex(static_cast<unsigned char>(text[i + 2]))) {
                return false;
            }
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !is_alpha(static_cast<unsigned char>(scheme[0]))) {
        return false;
    }
    for (const char ch : scheme) {
        const auto c = static_cast<unsigned char>(ch);
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool valid_userinfo_part(std::string_view text) {
    return well_formed(text, [](unsigned char c) { return is_unreserved(c) || is_sub_delim(c); });
}

bool valid_host(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        // Size 3 means at least one character between the brackets; "[::1]" is then checked as
        // "::1", where percent escapes are not accepted.
        if (host.size() < 3 || host.back() != ']') {
            return false;
        }
        for (const char ch : host.substr(1, host.size() - 2)) {
            const auto c = static_cast<unsigned char>(ch);
            if (!is_hex(c) && c != ':' && c != '.') {
                return false;
            }
        }
        return true;
    }
    return well_formed(host, [](unsigned char c) { return is_unreserved(c) || is_sub_delim(c); });
}

bool valid_path(std::string_view path) {
    return well_formed(path, [](unsigned char c) { return is_pchar(c) || c == '/'; });
}

bool valid_query(std::string_view query) {
    return well_formed(query, [](unsigned char c) { return is_pchar(c) || c == '/' || c == '?'; });
}

std::optional<int> parse_port(std::string_view text) {
    int port = 0;
    if (text.empty()) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first character it can't use and accepts a minus sign, so "80x" is
    // caught by the end check and "-1" by the range. A number too large for int sets error.
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

// Splits "user:password@host:port".
bool parse_authority(std::string_view authority, UrlComponents& components) {
    // The last "@" ends the userinfo. An earlier one then lies inside the user or password, where
    // it is not permitted, so "a@b@h" is refused.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        const auto colon = userinfo.find(':');
        const std::string_view user = userinfo.substr(0, colon);
        if (!valid_userinfo_part(user)) {
            return false;
        }
        components.user = std::string(user);
        if (colon != std::string_view::npos) {
            const std::string_view password = userinfo.substr(colon + 1);
            if (!well_formed(password, [](unsigned char c) {
                    return is_unreserved(c) || is_sub_delim(c) || c == ':';
                })) {
                return false;
            }
            components.password = std::string(password);
        }
    }
    std::string_view host = authority;
    const auto bracket = authority.rfind(']');
    const auto colon = authority.rfind(':');
    // Colons inside brackets belong to the host. In "[::1]:8080" the last colon (5) follows the
    // bracket (4) and starts the port; in "[::1]" it comes before the bracket, so the whole text
    // is the host.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        const std::string_view port_text = authority.substr(colon + 1);
        // "host:" names no port, as RFC 3986 allows.
        if (!port_text.empty()) {
            const auto port = parse_port(port_text);
            if (!port) {
                return false;
            }
            components.port = port;
        }
    }
    if (!valid_host(host)) {
        return false;
    }
    components.host = std::string(host);
    return true;
}

}  // namespace

std::optional<UrlComponents> UrlComponents::parse(std::string_view text) {
    UrlComponents components;
    // The fragment is cut first because it may itself contain "?": "a#b?c" has the fragment "b?c"
    // and no query.
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        const std::string_view fragment = text.substr(hash + 1);
        if (!valid_query(fragment)) {
            return std::nullopt;
        }
        components.fragment = std::string(fragment);
        text = text.substr(0, hash);
    }
    // The query must be gone before the scheme is looked for, or the colon in "p?u=a:b" would be
    // taken for the end of a scheme.
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        const std::string_view query = text.substr(question + 1);
        if (!valid_query(query)) {
            return std::nullopt;
        }
        components.query = std::string(query);
        text = text.substr(0, question);
    }
    const auto colon = text.find(':');
    const auto slash = text.find('/');
    // Only a colon ahead of the first slash ends a scheme; "a/b:c" is all path.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        const std::string_view scheme = text.substr(0, colon);
        // A first segment with a colon that is no scheme cannot start a relative reference either.
        if (!valid_scheme(scheme)) {
            return std::nullopt;
        }
        components.scheme = std::string(scheme);
        text.remove_prefix(colon + 1);
    }
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        const auto end = text.find('/');
        if (!parse_authority(text.substr(0, end), components)) {
            return std::nullopt;
        }
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    if (!valid_path(text)) {
        return std::nullopt;
    }
    components.path = std::string(text);
    return components;
}

std::optional<std::string> UrlComponents::string() const {
    std::string text;
    if (scheme) {
        if (!valid_scheme(*scheme)) {
            return std::nullopt;
        }
        text += *scheme + ":";
    }
    if (host) {
        text += "//";
        if (user) {
            if (!valid_userinfo_part(*user)) {
                return std::nullopt;
            }
            text += *user;
            if (password) {
                if (!valid_userinfo_part(*password)) {
                    return std::nullopt;
                }
                text += ":" + *password;
            }
            text += "@";
        }
        if (!valid_host(*host)) {
            return std::nullopt;
        }
        text += *host;
        if (port) {
            if (*port < 0 || *port > 65535) {
                return std::nullopt;
            }
            text += ':';
            text += std::to_string(*port);
        }
        // Host "h" and path "x" would run together as "//hx" and read back as another host.
        if (!path.empty() && path.front() != '/') {
            return std::nullopt;
        }
    } else if (path.substr(0, 2) == "//" || (user || password || port)) {
        // Without a host there is no authority to hold a user, password or port, and a path
        // starting with "//" would be read back as one.
        return std::nullopt;
    } else if (!scheme && path.find(':') < path.find('/')) {
        // "a:b" as a path would read back with the scheme "a". A missing character gives npos, the
        // largest value, so a colon with no slash is refused and a path without a colon passes.
        return std::nullopt;
    }
    if (!valid_path(path)) {
        return std::nullopt;
    }
    text += path;
    if (query) {
        if (!valid_query(*query)) {
            return std::nullopt;
        }
        text += "?" + *query;
    }
    if (fragment) {
        if (!valid_query(*fragment)) {
            return std::nullopt;
        }
        text += "#" + *fragment;
    }
    return text;
}

// Gives, for example, "scheme: http host: h path: /a". The path is listed even when empty; the
// user and password are left out.
std::string UrlComponents::description() const {
    std::string text;
    const auto part = [&text](const char* name, const std::string& value) {
        if (!text.empty()) {
            text += ' ';
        }
        text += name;
        text += ": ";
        text += value;
    };
    if (scheme) {
        part("scheme", *scheme);
    }
    if (host) {
        part("host", *host);
    }
    if (port) {
        part("port", std::to_string(*port));
    }
    part("path", path);
    if (query) {
        part("query", *query);
    }
    if (fragment) {
        part("fragment", *fragment);
    }
    return text;
}

std::string percent_encode(std::string_view text, const std::function<bool(unsigned char)>& keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char ch : text) {
        // A plain char may be signed, and a byte such as 0xC3 would then be negative and index
        // kHex out of range. As unsigned it splits into 12 and 3, giving "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xF];
        }
    }
    return encoded;
}

bool is_unreserved_character(unsigned char c) {
    return is_unreserved(c);
}

std::string percent_encode_path_segment(std::string_view text) {
    // "." and ".." would be folded away as dot segments when a reference is resolved, so their
    // dots are escaped too, as "%2E" and "%2E%2E". Longer runs such as "..." are ordinary names.
    if (!text.empty() && text.find_first_not_of('.') == std::string_view::npos && text.size() <= 2) {
        return percent_encode(text, [](unsigned char) { return false; });
    }
    // A slash becomes "%2F", so the text stays one segment. A percent sign becomes "%25", so text
    // that is already encoded gets encoded again.
    return percent_encode(text, is_unreserved);
}

std::optional<std::string> percent_decode(std::string_view text) {
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must be present: a "%" or "%4" at the end fails the whole call.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = value(text[i + 1]);
        const int low = value(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "%2F" gives 2 * 16 + 15 = 47, a slash. Any byte can result, zero included, so decode
        // parts after splitting, not before.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

std::string address_without_secrets(std::string_view text) {
    // Text that parses is rebuilt from its scheme, host, port and path alone.
    if (std::optional<UrlComponents> components = UrlComponents::parse(text)) {
        components->user.reset();
        components->password.reset();
        components->query.reset();
        components->fragment.reset();
        if (std::optional<std::string> written = components->string()) {
            return *written;
        }
    }
    std::string address(text.substr(0, text.find_first_of("?#")));
    const std::size_t slashes = address.find("//");
    if (slashes != std::string::npos) {
        const std::size_t start = slashes + 2;
        const std::size_t end = std::min(address.find('/', start), address.size());
        const std::size_t at = end > start ? address.rfind('@', end - 1) : std::string::npos;
        if (at != std::string::npos && at >= start && at < end) {
            address.erase(start, at + 1 - start);
        }
    }
    return address;
}

}  // namespace tavit::platform::url
