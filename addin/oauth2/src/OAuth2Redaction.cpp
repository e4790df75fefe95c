#include "tavit/addin/oauth2/OAuth2Redaction.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "tavit/common/records/JsonText.h"
#include "tavit/text/Codec.h"
#include "tavit/url/Url.h"

namespace tavit::addin::oauth2 {

namespace {

// Credentials of the request, and the session cookies a sign-in page's answer sets.
bool isSecretHeader(std::string_view name) {
    using platform::http::Headers;
    return Headers::same_name(name, "Authorization") || Headers::same_name(name, "Proxy-Authorization") ||
           Headers::same_name(name, "Cookie") || Headers::same_name(name, "Set-Cookie");
}

void redactJson(nlohmann::ordered_json& value) {
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (isSecretField(key)) {
                member = kRedacted;
            } else {
                redactJson(member);
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) {
            redactJson(element);
        }
    }
}

// "a=1&code=xyz" with the values of secret keys blanked; keys are compared after percent-decoding.
std::string redactedForm(std::string_view form) {
    std::string result;
    std::size_t start = 0;
    while (start <= form.size()) {
        const std::size_t end = std::min(form.find('&', start), form.size());
        const std::string_view pair = form.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        const std::string_view key = pair.substr(0, equals);
        const std::string decodedKey = platform::url::percent_decode(key).value_or(std::string(key));
        if (equals != std::string_view::npos && isSecretField(decodedKey)) {
            result.append(key);
            result += '=';
            result.append(kRedacted);
        } else {
            result.append(pair);
        }
        if (end < form.size()) {
            result += '&';
        }
        start = end + 1;
    }
    return result;
}

// The end of the JSON string literal that starts at `open` (its closing quote, or the end of a cut text).
std::size_t endOfString(std::string_view text, std::size_t open) {
    std::size_t i = open + 1;
    while (i < text.size() && text[i] != '"') {
        i += text[i] == '\\' ? 2 : 1;
    }
    return std::min(i, text.size());
}

// A character of a bare name: a form's or a text's key, percent-encoded or not.
bool isNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '%';
}

std::size_t skipSpaces(std::string_view text, std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    return at;
}

// Any text that is not JSON (JSON cut short, an error page quoting JSON, a form, prose): the value after
// every secret name is blanked, wherever it stands. A quoted name ("refresh_token": ...) takes a quoted
// value up to its closing quote or one that is no string up to the next delimiter, and leaves "<redacted>"
// in quotes; a bare name (refresh_token=..., co%64e: ...), compared after percent-decoding, takes a value up
// to the next delimiter or space and leaves <redacted>.
std::string redactedText(std::string_view text) {
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        const bool quoted = text[i] == '"';
        if (!quoted && (!isNameCharacter(text[i]) || (i > 0 && isNameCharacter(text[i - 1])))) {
            result += text[i++];
            continue;
        }
        std::size_t close = i;
        std::string name;
        if (quoted) {
            close = endOfString(text, i);
            name = std::string(text.substr(i + 1, close - i - 1));
            close = std::min(close + 1, text.size());
        } else {
            while (close < text.size() && isNameCharacter(text[close])) {
                ++close;
            }
            const std::string_view bare = text.substr(i, close - i);
            name = platform::url::percent_decode(bare).value_or(std::string(bare));
        }
        result.append(text.substr(i, close - i));
        i = close;
        const std::size_t separator = skipSpaces(text, i);
        if (!isSecretField(name) || separator >= text.size() ||
            (text[separator] != ':' && text[separator] != '=')) {
            continue;
        }
        const std::size_t value = skipSpaces(text, separator + 1);
        result.append(text.substr(i, value - i));
        std::size_t end = value;
        if (end < text.size() && text[end] == '"') {
            end = std::min(endOfString(text, end) + 1, text.size());
        } else {
            const std::string_view delimiters = quoted ? ",}]" : ",}]&;";
            while (end < text.size() && delimiters.find(text[end]) == std::string_view::npos &&
                   (quoted || !std::isspace(static_cast<unsigned char>(text[end])))) {
                ++end;
            }
        }
        if (quoted) {
            result += '"';
            result.append(kRedacted);
            result += '"';
        } else {
            result.append(kRedacted);
        }
        i = end;
    }
    return result;
}

}  // namespace

bool isSecretField(std::string_view name) {
    // The PKCE verifier proves possession of the code, so it is as secret as the code.
    // The registration access token manages the registered client (RFC 7592).
    static constexpr std::array<std::string_view, 10> kFields = {
        "access_token", "refresh_token", "id_token",    "subject_token", "client_secret",
        "password",     "code",          "device_code", "code_verifier", "registration_access_token"};
    for (const std::string_view field : kFields) {
        if (name == field) {
            return true;
        }
    }
    return false;
}

std::string redactedBody(std::string_view body) {
    if (!body.empty() && (body.front() == '{' || body.front() == '[' ||
                          std::isspace(static_cast<unsigned char>(body.front())))) {
        if (std::optional<common::Json> parsed = common::readJsonText(body)) {
            redactJson(*parsed);
            return parsed->dump();
        }
    }
    return redactedText(body);
}

std::string redactedURL(std::string_view url) {
    std::string text(url);
    const std::size_t hash = text.find('#');
    std::string fragment;
    if (hash != std::string::npos) {
        fragment = '#';
        fragment += redactedForm(std::string_view(text).substr(hash + 1));
        text.resize(hash);
    }
    const std::size_t question = text.find('?');
    if (question != std::string::npos) {
        text = text.substr(0, question + 1) + redactedForm(std::string_view(text).substr(question + 1));
    }
    return text + fragment;
}

std::string debugDescription(const platform::http::Request& request) {
    std::string text = "HTTP/1.1 " + (request.method.empty() ? std::string("METHOD") : request.method) + " " +
                       (request.url.empty() ? std::string("/") : redactedURL(request.url));
    for (const auto& [name, value] : request.headers) {
        text += "\n" + name + ": " + (isSecretHeader(name) ? std::string(kRedacted) : value);
    }
    if (!request.body.empty() && platform::text::is_valid_utf8(request.body)) {
        text += "\n\n" + redactedBody(request.body);
    }
    return text;
}

std::string debugDescription(const platform::http::Response& response) {
    std::string text =
        "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(statusString(response.status));
    for (const auto& [name, value] : response.headers) {
        text += "\n" + name + ": " + (isSecretHeader(name) ? std::string(kRedacted) : value);
    }
    return text;
}

std::string_view statusString(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "";
    }
}

}  // namespace tavit::addin::oauth2
