/*
 * Holds what a client knows about itself and its server, and the tokens it has obtained. The
 * settings fill it once at construction; later the token answers and the stored items change it,
 * and the storable maps are built back from it. Outside values are narrowed on the way in: expiry
 * times are held within the range of dates, and stored tokens must have the length and form of
 * tokens. The key names in the storing and loading methods have to stay in step, or saved items
 * are no longer found.
 */
#include "tavit/addin/oauth2/OAuth2ClientConfig.h"

#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "tavit/text/Codec.h"

namespace tavit::addin::oauth2 {

namespace {

// A missing key and a text that does not parse give the same nullopt, so the caller cannot tell
// them apart.
std::optional<platform::url::Url> urlValue(const OAuth2JSON& settings, std::string_view key) {
    if (const auto text = stringValue(settings, key)) {
        return platform::url::Url::parse(*text);
    }
    return std::nullopt;
}

platform::url::Url authorizeURLFrom(const OAuth2JSON& settings) {
    if (auto url = urlValue(settings, "authorize_uri")) {
        return std::move(*url);
    }
    // The authorize URL is the one URL that must have a value. The dereference relies on the
    // placeholder constant being a valid URL.
    return *platform::url::Url::parse(OAuth2ClientConfig::kPlaceholderAuthorizeURL);
}

// Now plus `seconds`, held inside the range of dates: a server's "expires_in" is outside input.
OAuth2Date nowPlus(double seconds) {
    using Seconds = std::chrono::duration<double>;
    const OAuth2Date now = std::chrono::system_clock::now();
    const auto sinceEpoch = [](OAuth2Date date) { return Seconds(date.time_since_epoch()).count(); };
    // In floating point: the distance to the earliest date does not fit the clock's integer ticks.
    const double ahead = sinceEpoch(OAuth2Date::max()) - sinceEpoch(now);
    const double behind = sinceEpoch(now) - sinceEpoch(OAuth2Date::min());
    // NaN and both infinities end here as well as a finite value that lies too far back. NaN
    // compares false with 0 and so gives the earliest date, which means expired; plus infinity
    // gives the latest.
    if (!std::isfinite(seconds) || seconds <= -behind) {
        return seconds > 0 ? OAuth2Date::max() : OAuth2Date::min();
    }
    if (seconds >= ahead) {
        return OAuth2Date::max();
    }
    // The value now lies between the two limits, so the cast to clock ticks is made only for
    // distances the clock can span: 3600 gives one hour from now, -60 a minute ago.
    return now + std::chrono::duration_cast<OAuth2Date::duration>(Seconds(seconds));
}

// Gives null for a missing key and also for an item that holds no text, such as a date. The
// pointer leads into items and is valid only as long as that entry lives.
const std::string* textOf(const OAuth2StorableItems& items, std::string_view key) {
    const auto found = items.find(key);
    return found == items.end() ? nullptr : std::get_if<std::string>(&found->second);
}

}  // namespace

bool isWellFormedToken(std::string_view token, bool accessToken) {
    if (token.empty()) {
        return false;
    }
    // Refresh and ID tokens may hold any printable ASCII including the space, so control
    // characters, line breaks and bytes above 0x7E are refused.
    if (!accessToken) {
        return std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
    }
    // Splits off the trailing equals signs, which are allowed only at the end: "ab==" gives 2, and
    // only "ab" is examined, while "a=b" gives 3 and fails at the sign inside. For "=="
    // find_last_not_of returns npos, which wraps to 0 when 1 is added, and the token is refused.
    const std::size_t padding = token.find_last_not_of('=') + 1;
    return padding > 0 &&
           std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(padding), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                      std::string_view("-._~+/").find(c) != std::string_view::npos;
           });
}

// These texts are also what the keychain items hold, so changing one makes methods stored earlier
// unknown to makeOAuth2EndpointAuthMethod.
std::string_view rawValue(OAuth2EndpointAuthMethod method) {
    switch (method) {
        case OAuth2EndpointAuthMethod::clientSecretPost:
            return "client_secret_post";
        case OAuth2EndpointAuthMethod::clientSecretBasic:
            return "client_secret_basic";
        case OAuth2EndpointAuthMethod::none:
            break;
    }
    return "none";
}

std::optional<OAuth2EndpointAuthMethod> makeOAuth2EndpointAuthMethod(std::string_view text) {
    // The inverse of rawValue, found by trying each method. A new method has to be added to this
    // list too, or its text is not recognised. The match is exact, including case.
    for (const auto method : {OAuth2EndpointAuthMethod::none, OAuth2EndpointAuthMethod::clientSecretPost,
                              OAuth2EndpointAuthMethod::clientSecretBasic}) {
        if (rawValue(method) == text) {
            return method;
        }
    }
    return std::nullopt;
}

// Gives nullopt rather than a replacement character when the text cannot be expressed. For example
// "é" is U+00E9: it becomes the single byte E9 with a limit of 0xFF, but fails in ASCII.
std::optional<std::string> encodeText(std::string_view utf8, OAuth2StringEncoding encoding) {
    if (!platform::text::is_valid_utf8(utf8)) {
        return std::nullopt;
    }
    if (encoding == OAuth2StringEncoding::utf8) {
        return std::string(utf8);
    }
    // The dereference relies on the validity check above. Characters beyond U+FFFF arrive as
    // surrogates from 0xD800 up, which exceed both limits and so fail as well.
    const std::u16string units = *platform::text::utf8_to_utf16(utf8);
    const char16_t limit = encoding == OAuth2StringEncoding::ascii ? 0x7F : 0xFF;
    std::string bytes;
    bytes.reserve(units.size());
    for (const char16_t unit : units) {
        if (unit > limit) {
            return std::nullopt;
        }
        bytes += static_cast<char>(unit);
    }
    return bytes;
}

std::optional<double> parseExpiresInText(std::string_view text) {
    // strtod skips leading white space by itself, so " 3600" has to be refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    // Made once and kept for the life of the process. With the C locale the decimal separator is a
    // point, whatever locale the process runs in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // A string_view need not end in a zero byte, which strtod_l requires.
    const std::string terminated(text);
    char* end = nullptr;
    const double value = strtod_l(terminated.c_str(), &end, cLocale);
    // The whole text must be the number: "3600" passes, "3600s" stops before the s and fails.
    // Words such as "inf" and overflows such as "1e999" parse to the end but are not finite.
    if (end != terminated.c_str() + terminated.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

OAuth2ClientConfig::OAuth2ClientConfig(const OAuth2JSON& settings)
    : authorizeURL(authorizeURLFrom(settings)) {
    clientId = stringValue(settings, "client_id");
    clientSecret = stringValue(settings, "client_secret");
    clientName = stringValue(settings, "client_name");
    tokenURL = urlValue(settings, "token_uri");
    deviceAuthorizeURL = urlValue(settings, "device_authorize_uri");
    refreshURL = urlValue(settings, "refresh_uri");
    registrationURL = urlValue(settings, "registration_uri");
    logoURL = urlValue(settings, "logo_uri");
    if (const auto resources = stringListValue(settings, "resource_uris")) {
        resourceURIs.emplace(resources->begin(), resources->end());
    }
    scope = stringValue(settings, "scope");
    // The first redirect is the one in use and is copied before the list is moved away. An empty
    // list leaves redirect unset.
    if (auto redirects = stringListValue(settings, "redirect_uris")) {
        if (!redirects->empty()) {
            redirect = redirects->front();
        }
        redirectURLs = std::move(*redirects);
    }
    // An explicit secret_in_body wins; otherwise having a secret selects the Basic method. With
    // neither, the method keeps its initial value. The secret must have been read before this
    // point.
    secretInBody = boolValue(settings, "secret_in_body").value_or(false);
    if (secretInBody) {
        endpointAuthMethod = OAuth2EndpointAuthMethod::clientSecretPost;
    } else if (clientSecret) {
        endpointAuthMethod = OAuth2EndpointAuthMethod::clientSecretBasic;
    }
    authHeaders = stringMapValue(settings, "headers");
    customParameters = stringMapValue(settings, "parameters");
    // This and the refresh token rotation are on unless the settings turn them off; the other
    // switches are off by default.
    accessTokenAssumeUnexpired = boolValue(settings, "token_assume_unexpired").value_or(true);
    useProofKeyForCodeExchange = boolValue(settings, "use_pkce").value_or(false);
    refreshTokenRotationIsEnabled = boolValue(settings, "refresh_token_rotation").value_or(true);
    customUserAgent = stringValue(settings, "custom_user_agent");
}

void OAuth2ClientConfig::updateFromResponse(const OAuth2JSON& response) {
    if (auto token = stringValue(response, "access_token")) {
        accessToken = std::move(token);
    }
    if (auto token = stringValue(response, "id_token")) {
        idToken = std::move(token);
    }
    // The old expiry belongs to the old token, so it goes even when the answer brings none. An
    // expires_in of another type than those below also leaves the expiry unset.
    accessTokenExpiry.reset();
    if (const auto found = response.find("expires_in"); found != response.end()) {
        const auto& storage = found->second.storage();
        // Servers send the lifetime as a number or as text, and a JSON number may be held as a
        // double or an integer, hence three branches to the same calculation.
        if (const auto* seconds = std::get_if<double>(&storage)) {
            accessTokenExpiry = nowPlus(*seconds);
        } else if (const auto* whole = std::get_if<std::int64_t>(&storage)) {
            accessTokenExpiry = nowPlus(static_cast<double>(*whole));
        } else if (const auto* text = std::get_if<std::string>(&storage)) {
            // A text that is no number makes a token that is due at once.
            accessTokenExpiry = nowPlus(parseExpiresInText(*text).value_or(0));
        }
    }
    if (auto token = stringValue(response, "refresh_token")) {
        refreshToken = std::move(token);
    }
}

std::optional<OAuth2StorableItems> OAuth2ClientConfig::storableCredentialItems() const {
    // Without a client id there is nothing worth storing, and the caller gets nullopt instead of a
    // map with a lone secret.
    if (!clientId || clientId->empty()) {
        return std::nullopt;
    }
    OAuth2StorableItems items;
    items.emplace("id", *clientId);
    if (clientSecret) {
        items.emplace("secret", *clientSecret);
    }
    items.emplace("endpointAuthMethod", std::string(rawValue(endpointAuthMethod)));
    return items;
}

// Unlike the credentials, this always returns a map, which is empty when there are no tokens.
std::optional<OAuth2StorableItems> OAuth2ClientConfig::storableTokenItems() const {
    OAuth2StorableItems items;
    if (accessToken) {
        items.emplace("accessToken", *accessToken);
    }
    if (accessTokenExpiry && *accessTokenExpiry >= std::chrono::system_clock::now()) {
        items.emplace("accessTokenDate", *accessTokenExpiry);
    }
    if (refreshToken && !refreshToken->empty()) {
        items.emplace("refreshToken", *refreshToken);
    }
    if (idToken && !idToken->empty()) {
        items.emplace("idToken", *idToken);
    }
    return items;
}

// Credentials are taken over first, then all three tokens are examined before any is adopted. One
// bad token therefore discards all stored tokens, while the id, secret and method just read stay.
// The returned messages are for the caller's log.
std::vector<std::string> OAuth2ClientConfig::updateFromStorableItems(const OAuth2StorableItems& items) {
    std::vector<std::string> messages;
    if (const std::string* id = textOf(items, "id")) {
        clientId = *id;
        messages.emplace_back("Found client id");
    }
    if (const std::string* secret = textOf(items, "secret")) {
        clientSecret = *secret;
        messages.emplace_back("Found client secret");
    }
    if (const std::string* method = textOf(items, "endpointAuthMethod")) {
        // A stored text that names no known method is ignored, and the method from the settings
        // remains.
        if (const auto known = makeOAuth2EndpointAuthMethod(*method)) {
            endpointAuthMethod = *known;
        }
    }
    for (const char* key : {"accessToken", "refreshToken", "idToken"}) {
        if (const std::string* token = textOf(items, key);
            token != nullptr && token->size() > kLongestToken) {
            messages.push_back(std::string("Found ") + key + " longer than " + std::to_string(kLongestToken) +
                               " bytes, discarding the tokens");
            return messages;
        }
        // An empty stored token is no reason to discard the others; the steps below merely skip
        // it.
        if (const std::string* token = textOf(items, key);
            token != nullptr && !token->empty() &&
            !isWellFormedToken(*token, key == std::string_view("accessToken"))) {
            messages.push_back(std::string("Found ") + key +
                               " of a form no token has, discarding the tokens");
            return messages;
        }
    }
    if (const std::string* token = textOf(items, "accessToken"); token != nullptr && !token->empty()) {
        const auto dated = items.find("accessTokenDate");
        // An item under this key that is not a date counts as no date, and the assume-unexpired
        // setting then decides.
        const OAuth2Date* date = dated == items.end() ? nullptr : std::get_if<OAuth2Date>(&dated->second);
        if (date != nullptr) {
            // A token past its date is left out together with the date. The refresh token below is
            // still taken, so a new access token can be requested with it.
            if (*date >= std::chrono::system_clock::now()) {
                accessTokenExpiry = *date;
                accessToken = *token;
                messages.push_back("Found access token, valid until " + dateText(*date));
            } else {
                messages.emplace_back("Found access token but it seems to have expired");
            }
        } else if (accessTokenAssumeUnexpired) {
            accessToken = *token;
            messages.emplace_back(
                "Found access token but no expiration date, assuming unexpired (set "
                "`accessTokenAssumeUnexpired` "
                "to false to discard)");
        } else {
            messages.emplace_back(
                "Found access token but no expiration date, discarding (set `accessTokenAssumeUnexpired` to "
                "true "
                "to still use it)");
        }
    }
    if (const std::string* token = textOf(items, "refreshToken"); token != nullptr && !token->empty()) {
        refreshToken = *token;
        messages.emplace_back("Found refresh token");
    }
    if (const std::string* token = textOf(items, "idToken"); token != nullptr && !token->empty()) {
        idToken = *token;
        messages.emplace_back("Found id token");
    }
    return messages;
}

// The secret goes with its id, while the authentication method and the rest of the settings stay.
void OAuth2ClientConfig::forgetCredentials() {
    clientId.reset();
    clientSecret.reset();
}

void OAuth2ClientConfig::forgetTokens() {
    accessToken.reset();
    // The expiry goes with its token, so it cannot be applied to a token set later.
    accessTokenExpiry.reset();
    refreshToken.reset();
    idToken.reset();
}

void OAuth2ClientConfig::holdSecretsIn(const OAuth2Secrets& secrets) {
    // The list holds pointers so that bind reaches the members themselves; a list of values would
    // bind copies.
    for (OAuth2SecretValue* held : {&clientSecret, &accessToken, &refreshToken, &idToken}) {
        held->bind(secrets);
    }
}

}  // namespace tavit::addin::oauth2
