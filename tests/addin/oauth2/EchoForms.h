// The forms a server may echo a value it was sent or issued in: another letter case, base64 at any
// alignment, percent-encoded, JSON- or HTML-escaped, broken by blanks or a line break. For the tests that
// show that a secret the sign-in holds reaches no log line and no error in any of them.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tavit/base64/Base64.h"

namespace tavit::addin::oauth2::testing {

struct EchoForm {
    const char* name;
    std::function<std::string(const std::string&)> echo;
};

inline std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

inline std::string withEachByte(const std::string& text, const char* format) {
    std::string out;
    for (const char c : text) {
        char piece[16];
        std::snprintf(piece, sizeof piece, format, static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += piece;
    }
    return out;
}

inline std::string inCase(std::string text, int (*change)(int)) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [change](unsigned char c) { return static_cast<char>(change(c)); });
    return text;
}

// The text with `cut` put in every `every` characters.
inline std::string brokenUp(const std::string& text, std::size_t every, const std::string& cut) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && i % every == 0) {
            out += cut;
        }
        out += text[i];
    }
    return out;
}

// The characters HTML names among those a token holds.
inline std::string withNamedReferences(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '/':
                out += "&sol;";
                break;
            case '.':
                out += "&period;";
                break;
            case '_':
                out += "&lowbar;";
                break;
            case '+':
                out += "&plus;";
                break;
            case '=':
                out += "&equals;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

inline std::vector<EchoForm> echoForms() {
    using platform::base64::encode;
    using platform::base64::encode_url;
    return {
        {"upper case", [](const std::string& s) { return inCase(s, ::toupper); }},
        {"lower case", [](const std::string& s) { return inCase(s, ::tolower); }},
        {"base64", [](const std::string& s) { return encode(bytesOf(s)); }},
        {"base64 without padding",
         [](const std::string& s) {
             std::string text = encode(bytesOf(s));
             return text.substr(0, text.find('='));
         }},
        {"base64url", [](const std::string& s) { return encode_url(bytesOf(s)); }},
        // Credentials quoted whole: the secret stands one and two bytes into what is encoded.
        {"base64 one byte in", [](const std::string& s) { return encode(bytesOf(":" + s)); }},
        {"base64url two bytes in", [](const std::string& s) { return encode_url(bytesOf("u:" + s)); }},
        {"percent-encoded, upper case",
         [](const std::string& s) { return withEachByte(inCase(s, ::toupper), "%%%02X"); }},
        {"JSON escapes across a line break",
         [](const std::string& s) { return brokenUp(withEachByte(s, "\\u%04x"), 36, "\n"); }},
        {"JSON-escaped slashes, lower case",
         [](const std::string& s) {
             std::string out;
             for (const char c : inCase(s, ::tolower)) {
                 out += c == '/' ? std::string("\\/") : std::string(1, c);
             }
             return out;
         }},
        {"HTML hexadecimal references", [](const std::string& s) { return withEachByte(s, "&#x%x;"); }},
        {"HTML decimal references", [](const std::string& s) { return withEachByte(s, "&#%u;"); }},
        {"HTML named references", [](const std::string& s) { return withNamedReferences(s); }},
        {"broken by blanks", [](const std::string& s) { return brokenUp(s, 4, " "); }},
        {"wrapped across two lines", [](const std::string& s) { return brokenUp(s, 11, "\r\n"); }},
    };
}

// Whether `text` holds a piece of `echo` of `window` bytes or more, as written or JSON-escaped (a trace
// line quotes a JSON body re-written).
inline bool holdsPieceOf(const std::string& text, const std::string& echo, std::size_t window = 8) {
    const std::string dumped = nlohmann::json(echo).dump();
    for (const std::string& form : {echo, dumped.substr(1, dumped.size() - 2)}) {
        for (std::size_t at = 0; at + window <= form.size(); ++at) {
            if (text.find(form.substr(at, window)) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace tavit::addin::oauth2::testing
