#include "tavit/addin/oauth2/OAuth2Redaction.h"

#include "OAuth2Escapes.h"
#include "OAuth2WordShapes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>

#include "tavit/common/records/JsonText.h"
#include "tavit/text/Codec.h"

namespace tavit::addin::oauth2 {

namespace {

// A stretch of a text to blank. `quoted`: a value that was no string after a quoted name, blanked as the
// string "<redacted>" (in quotes), as a JSON member's value is.
struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
    bool quoted = false;
    // A string cut short: its closing quote, written after the blank.
    char closing = '\0';
};

// Shorter words after a secret's name in prose are no secret (OAuth2Secrets::kShortestSecret alike).
constexpr std::size_t kShortestProseSecret = 8;
// Names longer than this are no secret's name; it bounds the look for a quoted name's closing quote.
constexpr std::size_t kLongestName = 48;
// How far an XML element's attributes may run before its ">".
constexpr std::size_t kLongestTag = 256;
// How many escaped or doubled quotes may stand between a quoted name and its colon.
constexpr std::size_t kStrayQuotes = 4;
// Decodings applied one inside another (JSON-escaped inside percent-encoded, percent-encoded twice).
constexpr int kDecodingDepth = 2;

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// A character of a bare name: a form's or a text's key, percent-encoded or not.
bool isNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '%';
}

// The name in one style: lower case letters and digits, separators dropped; empty for what is no name.
std::string normalizedName(std::string_view name) {
    std::string normal;
    normal.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte)) {
            normal += static_cast<char>(std::tolower(byte));
        } else if (c != '_' && c != '-' && c != '.' && c != ' ') {
            return {};
        }
    }
    return normal;
}

bool isSecretName(std::string_view normal) {
    // The PKCE verifier proves possession of the code, so it is as secret as the code.
    // The registration access token manages the registered client (RFC 7592).
    static constexpr std::array<std::string_view, 14> kNames = {"accesstoken",   "refreshtoken",
                                                                "idtoken",       "subjecttoken",
                                                                "clientsecret",  "password",
                                                                "code",          "devicecode",
                                                                "codeverifier",  "registrationaccesstoken",
                                                                "authorization", "proxyauthorization",
                                                                "cookie",        "setcookie"};
    // Any other token, secret or password too, whatever it is called ("x_refresh_token", "api_secret").
    return std::find(kNames.begin(), kNames.end(), normal) != kNames.end() || normal.ends_with("token") ||
           normal.ends_with("secret") || normal.ends_with("password");
}

// A header's name whose value runs to the end of its line ("Cookie: a=1; b=2").
bool isHeaderName(std::string_view normal) {
    return normal == "authorization" || normal == "proxyauthorization" || normal == "cookie" ||
           normal == "setcookie";
}

bool isScheme(std::string_view word) {
    static constexpr std::array<std::string_view, 9> kSchemes = {
        "bearer", "basic", "digest", "dpop", "mac", "negotiate", "ntlm", "token", "hoba"};
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kSchemes.begin(), kSchemes.end(), lower) != kSchemes.end();
}

// A JSON number, true, false or null (with the blanks around it).
bool isJsonScalar(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    if (text == "true" || text == "false" || text == "null") {
        return true;
    }
    return !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string_view::npos &&
           std::isdigit(static_cast<unsigned char>(text.back()));
}

// A word of prose without the punctuation that ends a sentence or a clause after it.
std::string_view trimmedWord(std::string_view word) {
    while (!word.empty() && std::string_view(".:!?").find(word.back()) != std::string_view::npos) {
        word.remove_suffix(1);
    }
    return word;
}

// Whether a word after a secret's name that labels it ("access_token: ...", "token: Bearer ...") is its
// value: whatever its shape, unless it is a word of prose, a host or an address, or too short to be told
// from text.
bool isLabelledValue(std::string_view word) {
    return looksIssued(word) ||
           (word.size() >= kShortestProseSecret && !isProseWord(word) && !isHostOrAddress(word));
}

// A name written as one word of prose ("token", "Code"), not as a field's ("access_token", "refreshToken",
// "TOKEN").
bool isPlainWord(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (std::isalpha(c) == 0 || (i > 0 && std::isupper(c) != 0)) {
            return false;
        }
    }
    return !name.empty();
}

// Where a bare value ends: no token holds one of these.
bool endsBareValue(char c) {
    return isSpace(c) || std::string_view(",;&#<>\"'()[]{}|\\").find(c) != std::string_view::npos;
}

// The closing quote of the string that opens at `open` (escapes skipped), or the end of a cut text.
std::size_t closingQuote(std::string_view text, std::size_t open) {
    const char quote = text[open];
    std::size_t i = open + 1;
    while (i < text.size() && text[i] != quote) {
        i += text[i] == '\\' ? 2 : 1;
    }
    return std::min(i, text.size());
}

std::size_t skipSpaces(std::string_view text, std::size_t at) {
    while (at < text.size() && isSpace(text[at])) {
        ++at;
    }
    return at;
}

// The shapes of one text. A scan that finds no secret's name moves on by one character or past a bare
// name, and each step looks ahead a bounded distance or past what it blanks: linear time.
class ShapeScanner {
  public:
    ShapeScanner(std::string_view text, std::vector<Span>& spans) : text_(text), spans_(spans) {}

    void run() {
        std::size_t i = 0;
        while (i < text_.size()) {
            const char c = text_[i];
            if (c == '"' || c == '\'') {
                i = afterQuoted(i);
            } else if (isNameCharacter(c) && (i == 0 || !isNameCharacter(text_[i - 1]))) {
                i = afterBare(i);
            } else {
                ++i;
            }
        }
    }

  private:
    // A quoted name ("refresh_token", 'code'): its value is blanked; anything else is read on inside.
    std::size_t afterQuoted(std::size_t open) {
        const char quote = text_[open];
        std::size_t close = open + 1;
        while (close < text_.size() && close - open <= kLongestName && text_[close] != quote &&
               (isNameCharacter(text_[close]) || text_[close] == ' ')) {
            ++close;
        }
        if (close >= text_.size() || text_[close] != quote) {
            return open + 1;
        }
        const std::string normal = normalizedName(text_.substr(open + 1, close - open - 1));
        if (!isSecretName(normal)) {
            return open + 1;
        }
        return afterValue(close + 1, normal, quote, true).value_or(close + 1);
    }

    // A bare name (refresh_token=, REFRESH_TOKEN:, co%64e=, <refresh_token>).
    std::size_t afterBare(std::size_t start) {
        std::size_t end = start;
        while (end < text_.size() && isNameCharacter(text_[end])) {
            ++end;
        }
        const std::string_view bare = text_.substr(start, end - start);
        const std::string normal = normalizedName(bare);
        if (normal == "bearer" || normal == "dpop") {
            // "Bearer <token>" wherever it stands: the word after a scheme that is no word of the language
            // is its credentials.
            if (const std::optional<std::size_t> last = credentialsAfter(end)) {
                add(skipSpaces(text_, end), *last, false);
                return *last;
            }
            return end;
        }
        if (!isSecretName(normal)) {
            return end;
        }
        if (start > 0 && text_[start - 1] == '<') {
            if (const std::optional<std::size_t> after = afterElement(end)) {
                return *after;
            }
        }
        const char before = start > 0 ? text_[start - 1] : '\0';
        return afterValue(end, normal, before == '"' || before == '\'' ? before : '\0', false,
                          standsAsNoun(start, bare, normal))
            .value_or(end);
    }

    // Whether the bare name at `start` is a noun of a sentence ("Error refreshing token: ...", "Unable to get
    // device code: ...", "the token: ..."), not a label ("token: ...", "(code: ...)", "access_token: ..."):
    // one plain word after a word of the sentence. The word code alone names an error's code as often as a
    // grant's, so it is always read as a noun; a form's "code=" is still a label.
    bool standsAsNoun(std::size_t start, std::string_view bare, std::string_view normal) const {
        if (isHeaderName(normal) || !isPlainWord(bare)) {
            return false;
        }
        if (normal == "code") {
            return true;
        }
        std::size_t before = start;
        while (before > 0 && (text_[before - 1] == ' ' || text_[before - 1] == '\t')) {
            --before;
        }
        if (before == start || before == 0) {
            return false;
        }
        const auto c = static_cast<unsigned char>(text_[before - 1]);
        return std::isalnum(c) != 0 || c == ')' || c == ']';
    }

    // The end of the credentials after a scheme that ends at `at` ("Bearer mF_9.B5f-4.1JqM"), on the same
    // line; none when the next word is a word of prose ("Token is not active") or an authentication
    // parameter ("Bearer realm=\"x\"", "Bearer error=invalid_token").
    std::optional<std::size_t> credentialsAfter(std::size_t at) const {
        const std::size_t next = skipSpaces(text_, at);
        if (next == at || next >= text_.size() || isLineEnd(text_[at])) {
            return std::nullopt;
        }
        const std::size_t last = wordEnd(next);
        const std::string_view credentials = text_.substr(next, last - next);
        // A parameter's "=" stands inside the word, or ends it after a parameter's name in small letters
        // ("error_description=", its value quoted); credentials end only in their padding.
        const std::size_t padding = credentials.find_last_not_of('=');
        const bool parameter =
            padding != std::string_view::npos &&
            (credentials.find('=') < padding ||
             (padding + 2 == credentials.size() &&
              credentials.substr(0, padding + 1).find_first_not_of("abcdefghijklmnopqrstuvwxyz_-") ==
                  std::string_view::npos));
        if (parameter || !isLabelledValue(trimmedWord(credentials))) {
            return std::nullopt;
        }
        return last;
    }

    // <refresh_token attribute="x">value</refresh_token>: the element's text is blanked.
    std::optional<std::size_t> afterElement(std::size_t at) {
        std::size_t close = at;
        while (close < text_.size() && close - at <= kLongestTag && text_[close] != '>' &&
               text_[close] != '<') {
            ++close;
        }
        if (close >= text_.size() || text_[close] != '>' || text_[close - 1] == '/') {
            return std::nullopt;
        }
        const std::size_t end = std::min(text_.find('<', close + 1), text_.size());
        add(close + 1, end, false);
        return end;
    }

    // After a secret's name: ":" or "=" and the value, which is blanked. None when no value follows, or
    // when what follows is no secret: a number or a literal after a quoted name, or, after a bare name and a
    // colon, a word of prose ("refresh_token: missing") or, when the name is a `noun` of a sentence, any word
    // that does not look issued.
    std::optional<std::size_t> afterValue(std::size_t at, std::string_view normal, char enclosing,
                                          bool quotedName, bool noun = false) {
        std::size_t separator = skipSpaces(text_, at);
        // A closing quote escaped or doubled after the name ("refresh_token\"": ...).
        for (std::size_t stray = 0;
             stray < kStrayQuotes && separator < text_.size() &&
             std::string_view("\\\"'").find(text_[separator]) != std::string_view::npos;
             ++stray) {
            separator = skipSpaces(text_, separator + 1);
        }
        if (separator >= text_.size() || (text_[separator] != ':' && text_[separator] != '=')) {
            return std::nullopt;
        }
        const bool inProse = !quotedName && text_[separator] == ':';
        const std::size_t value = skipSpaces(text_, separator + 1);
        if (value < text_.size() && (text_[value] == '"' || text_[value] == '\'')) {
            const std::size_t close = closingQuote(text_, value);
            add(value + 1, close, false, close >= text_.size() ? text_[value] : '\0');
            return std::min(close + 1, text_.size());
        }
        std::size_t end = wordEnd(value);
        const std::string_view word = text_.substr(value, end - value);
        if (end > value && isScheme(word)) {
            // "Bearer abc": the scheme and the credentials after it; a header's value, the rest of its line
            // (or of the string it stands in).
            if (isHeaderName(normal)) {
                end = lineEnd(value, enclosing);
                add(value, end, false);
                return end;
            }
            // In prose the scheme's name is a word of a sentence ("token: Token is not active") unless
            // credentials follow it.
            const std::optional<std::size_t> credentials = credentialsAfter(end);
            if (!inProse || credentials) {
                const std::size_t next = skipSpaces(text_, end);
                const bool followed = next > end && next < text_.size() && !isLineEnd(text_[end]);
                end = credentials ? *credentials : followed ? wordEnd(next) : end;
                add(value, end, false);
                return end;
            }
        }
        if ((normal == "cookie" || normal == "setcookie") &&
            text_.substr(value, lineEnd(value, enclosing) - value).find('=') != std::string_view::npos) {
            // "Cookie: theme=dark; session=...": every pair to the end of the line.
            end = lineEnd(value, enclosing);
        } else if (quotedName) {
            // What is no string after a quoted name runs to the end of its member; a number or a literal
            // is no secret.
            while (end < text_.size() && std::string_view(",}]").find(text_[end]) == std::string_view::npos) {
                ++end;
            }
            if (isJsonScalar(text_.substr(value, end - value))) {
                return end;
            }
            add(value, end, true);
            return end;
        } else if (inProse || isHeaderName(normal)) {
            const std::string_view shown = trimmedWord(word);
            end = value + shown.size();
            // After a label the value is blanked whatever its shape, a colon after it too ("access_token:
            // ABCDEF123456: expired"). After a noun of a sentence comes a word of it, an error's code or a
            // provider's text ("Error refreshing token: AADB2C90080: ..."), unless it looks issued.
            if (noun ? !looksIssued(shown) : !isLabelledValue(shown)) {
                return end;
            }
        }
        add(value, end, false);
        return end;
    }

    // The end of the line (or of the string) that `at` stands in.
    std::size_t lineEnd(std::size_t at, char enclosing) const {
        while (at < text_.size() && !isLineEnd(text_[at]) && text_[at] != enclosing) {
            ++at;
        }
        return at;
    }

    std::size_t wordEnd(std::size_t at) const {
        while (at < text_.size() && !endsBareValue(text_[at])) {
            ++at;
        }
        return at;
    }

    void add(std::size_t first, std::size_t last, bool quoted, char closing = '\0') {
        if (last > first || quoted) {
            spans_.push_back(Span{first, last, quoted, closing});
        }
    }

    std::string_view text_;
    std::vector<Span>& spans_;
};

// A text decoded, each byte with the place in the text it came from (one more entry for the end).
struct Decoded {
    std::string text;
    std::vector<std::size_t> origin;
};

// The text with its JSON escapes or its percent-escapes decoded; none when it holds none.
std::optional<Decoded> decoded(std::string_view text, bool json) {
    if (text.find(json ? '\\' : '%') == std::string_view::npos) {
        return std::nullopt;
    }
    Decoded result;
    result.text.reserve(text.size());
    result.origin.reserve(text.size() + 1);
    bool changed = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::string meant;
        std::size_t length = 0;
        if (auto escape = json ? jsonEscapeAt(text, i) : percentEscapeAt(text, i)) {
            std::tie(meant, length) = *std::move(escape);
        }
        if (length == 0) {
            meant = std::string(1, text[i]);
            length = 1;
        } else {
            changed = true;
        }
        for (const char byte : meant) {
            result.text += byte;
            result.origin.push_back(i);
        }
        i += length;
    }
    result.origin.push_back(text.size());
    if (!changed) {
        return std::nullopt;
    }
    return result;
}

// The stretches of `text` to blank for its shapes, in the text itself and, to `depth`, in its decodings.
void collectShapes(std::string_view text, int depth, std::vector<Span>& spans) {
    ShapeScanner(text, spans).run();
    if (depth == 0) {
        return;
    }
    for (const bool json : {true, false}) {
        if (const std::optional<Decoded> layer = decoded(text, json)) {
            std::vector<Span> inner;
            collectShapes(layer->text, depth - 1, inner);
            for (const Span& span : inner) {
                spans.push_back(Span{layer->origin[span.first], layer->origin[span.last], span.quoted, '\0'});
            }
        }
    }
}

// The known values' occurrences, in whatever form they stand (OAuth2SecretMatcher.h).
void addKnown(std::string_view text, const OAuth2SecretMatcher* known, std::vector<Span>& spans) {
    if (known != nullptr) {
        for (const auto& [first, last] : known->find(text)) {
            spans.push_back(Span{first, last, false, '\0'});
        }
    }
}

std::string blanked(std::string_view text, std::vector<Span> spans) {
    if (spans.empty()) {
        return std::string(text);
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.first < b.first || (a.first == b.first && a.last > b.last);
    });
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < spans.size()) {
        Span merged = spans[i++];
        while (i < spans.size() && (spans[i].first < merged.last ||
                                    (spans[i].first == merged.last && merged.last > merged.first &&
                                     spans[i].last > spans[i].first))) {
            merged.last = std::max(merged.last, spans[i].last);
            merged.quoted = merged.quoted && spans[i].quoted;
            merged.closing = spans[i].last >= merged.last ? spans[i].closing : merged.closing;
            ++i;
        }
        if (merged.first < copied) {
            continue;
        }
        result.append(text.substr(copied, merged.first - copied));
        if (merged.quoted) {
            result += '"';
            result.append(kRedacted);
            result += '"';
        } else {
            result.append(kRedacted);
        }
        if (merged.closing != '\0' && merged.last == text.size()) {
            result += merged.closing;
        }
        copied = merged.last;
    }
    result.append(text.substr(copied));
    return result;
}

void redactJson(nlohmann::ordered_json& value, const OAuth2SecretMatcher* known) {
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            // A number, a truth value or null under a secret's name ("code": 401) is no secret.
            if (isSecretField(key) && !member.is_number() && !member.is_boolean() && !member.is_null()) {
                member = kRedacted;
            } else {
                redactJson(member, known);
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) {
            redactJson(element, known);
        }
    } else if (value.is_string()) {
        value = redactedText(value.get_ref<const std::string&>(), known);
    }
}

std::string headerLine(const std::string& name, const std::string& value, const OAuth2SecretMatcher* known) {
    return "\n" + name + ": " + (isSecretHeader(name) ? std::string(kRedacted) : redactedText(value, known));
}

}  // namespace

bool isSecretField(std::string_view name) {
    return isSecretName(normalizedName(name));
}

bool isSecretHeader(std::string_view name) {
    const std::string normal = normalizedName(name);
    // A session's id names a session; it grants nothing (a session's secret travels in a cookie).
    static constexpr std::array<std::string_view, 7> kParts = {
        "authorization", "cookie", "token", "secret", "password", "apikey", "credential"};
    return std::any_of(kParts.begin(), kParts.end(),
                       [&](std::string_view part) { return normal.find(part) != std::string::npos; }) ||
           normal.ends_with("auth");
}

std::string redactedText(std::string_view text, const OAuth2SecretMatcher* known) {
    std::vector<Span> spans;
    collectShapes(text, kDecodingDepth, spans);
    addKnown(text, known, spans);
    return blanked(text, std::move(spans));
}

std::string redactedBody(std::string_view body, const OAuth2SecretMatcher* known) {
    if (!body.empty() && (body.front() == '{' || body.front() == '[' || isSpace(body.front()))) {
        if (std::optional<common::Json> parsed = common::readJsonText(body)) {
            redactJson(*parsed, known);
            const std::string text = parsed->dump();
            if (known == nullptr) {
                return text;
            }
            std::vector<Span> spans;
            addKnown(text, known, spans);
            return blanked(text, std::move(spans));
        }
    }
    return redactedText(body, known);
}

std::string redactedURL(std::string_view url, const OAuth2SecretMatcher* known) {
    return redactedText(url, known);
}

std::string debugDescription(const platform::http::Request& request, const OAuth2SecretMatcher* known) {
    std::string text = "HTTP/1.1 " + (request.method.empty() ? std::string("METHOD") : request.method) + " " +
                       (request.url.empty() ? std::string("/") : redactedURL(request.url, known));
    for (const auto& [name, value] : request.headers) {
        text += headerLine(name, value, known);
    }
    if (!request.body.empty() && platform::text::is_valid_utf8(request.body)) {
        text += "\n\n" + redactedBody(request.body, known);
    }
    return text;
}

std::string debugDescription(const platform::http::Response& response, const OAuth2SecretMatcher* known) {
    std::string text =
        "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(statusString(response.status));
    for (const auto& [name, value] : response.headers) {
        text += headerLine(name, value, known);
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
