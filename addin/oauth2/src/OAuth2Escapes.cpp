/*
 * Reads a single escaped character at a given position of a text, in JSON, percent or HTML form,
 * and yields the bytes it stands for with the length of the escape, so a caller can step past it.
 * The three readers are independent, keep no state and answer none for a form that is cut off or
 * malformed. JSON and HTML code points go through one UTF-8 encoder, while a percent-escape yields
 * its byte as it is.
 */
#include "OAuth2Escapes.h"

#include <algorithm>
#include <array>

#include "tavit/crypto/Hex.h"

namespace tavit::addin::oauth2 {

namespace {

using platform::crypto::hex_digit_value;

// The longest character reference read: "&#x10FFFF;" and the longest name below.
constexpr std::size_t kLongestReference = 10;

// Needs exactly four hex digits, so "005f" gives 0x5F; a shorter rest or another character gives
// none.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int digit = hex_digit_value(text[i]);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

// Encodes without checking, so callers must keep out surrogates and values above 0x10FFFF. For
// 0xE9 the two-byte branch gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
std::string utf8(unsigned code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// The named references of the ASCII characters a token, a code or a password may hold.
struct Named {
    std::string_view name;
    char meant;
};
constexpr std::array<Named, 22> kNamed = {
    {{"amp", '&'},    {"lt", '<'},     {"gt", '>'},     {"quot", '"'},  {"apos", '\''},  {"sol", '/'},
     {"bsol", '\\'},  {"period", '.'}, {"lowbar", '_'}, {"plus", '+'},  {"equals", '='}, {"colon", ':'},
     {"semi", ';'},   {"comma", ','},  {"excl", '!'},   {"quest", '?'}, {"num", '#'},    {"percnt", '%'},
     {"commat", '@'}, {"dollar", '$'}, {"ast", '*'},    {"tilde", '~'}}};

}  // namespace

Unescaped jsonEscapeAt(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size() || text[at] != '\\') {
        return std::nullopt;
    }
    const char kind = text[at + 1];
    // The two strings run in parallel: the index of a letter in the first picks its meaning in the
    // second, so they must change together.
    static constexpr std::string_view kSimple = "\"\\/'bfnrt";
    static constexpr std::string_view kMeant = "\"\\/'\b\f\n\r\t";
    if (const std::size_t simple = kSimple.find(kind); simple != std::string_view::npos) {
        return std::pair{std::string(1, kMeant[simple]), std::size_t{2}};
    }
    if (kind != 'u') {
        return std::nullopt;
    }
    const std::optional<unsigned> unit = hex4(text, at + 2);
    if (!unit) {
        return std::nullopt;
    }
    if (*unit >= 0xD800 && *unit < 0xDC00) {
        const std::optional<unsigned> low =
            at + 7 < text.size() && text[at + 6] == '\\' && text[at + 7] == 'u' ? hex4(text, at + 8)
                                                                                : std::nullopt;
        if (!low || *low < 0xDC00 || *low >= 0xE000) {
            return std::nullopt;
        }
        return std::pair{utf8(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00)), std::size_t{12}};
    }
    if (*unit >= 0xDC00 && *unit < 0xE000) {
        return std::nullopt;
    }
    return std::pair{utf8(*unit), std::size_t{6}};
}

// Yields one raw byte: %5F is 5 * 16 + 15 = 95, an underscore. A character of several UTF-8 bytes
// needs several escapes, so one result alone may be incomplete UTF-8.
Unescaped percentEscapeAt(std::string_view text, std::size_t at) {
    if (at + 2 >= text.size() || text[at] != '%' || hex_digit_value(text[at + 1]) < 0 ||
        hex_digit_value(text[at + 2]) < 0) {
        return std::nullopt;
    }
    return std::pair{
        std::string(1, static_cast<char>(hex_digit_value(text[at + 1]) * 16 + hex_digit_value(text[at + 2]))),
        std::size_t{3}};
}

Unescaped htmlReferenceAt(std::string_view text, std::size_t at) {
    if (at + 2 >= text.size() || text[at] != '&') {
        return std::nullopt;
    }
    // The bounded window keeps a lone ampersand from scanning the whole text; its two spare bytes
    // admit some leading zeros, as in the 12 bytes of "&#x0010FFFF;". The position counts from the
    // ampersand, and below 2 the body would be empty, leaving no body[0] to read.
    const std::size_t semicolon = text.substr(at, kLongestReference + 2).find(';');
    if (semicolon == std::string_view::npos || semicolon < 2) {
        return std::nullopt;
    }
    const std::string_view body = text.substr(at + 1, semicolon - 1);
    const std::size_t length = semicolon + 1;
    if (body[0] != '#') {
        const auto named =
            std::find_if(kNamed.begin(), kNamed.end(), [&](const Named& n) { return n.name == body; });
        if (named == kNamed.end()) {
            return std::nullopt;
        }
        return std::pair{std::string(1, named->meant), length};
    }
    const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) {
        return std::nullopt;
    }
    unsigned long code = 0;
    for (const char c : digits) {
        const int digit = hex ? hex_digit_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0) {
            return std::nullopt;
        }
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
        // Checked after each digit, so the value cannot overflow before it is rejected.
        if (code > 0x10FFFF) {
            return std::nullopt;
        }
    }
    if (code == 0 || (code >= 0xD800 && code < 0xE000)) {
        return std::nullopt;
    }
    return std::pair{utf8(static_cast<unsigned>(code)), length};
}

}  // namespace tavit::addin::oauth2
