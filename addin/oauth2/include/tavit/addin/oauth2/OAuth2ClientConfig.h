// Everything one OAuth2 client knows about itself: credentials, endpoints, scope and redirects, the tokens
// it holds with their expiry, and the switches that change how its requests are built. Built once from
// the client's settings dictionary; token answers are poured in through updateFromResponse, and the
// keychain storage saves and restores it through two flat items. Reached only through its client, on the
// OAuth2 actor.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavit/addin/oauth2/OAuth2JSON.h"
#include "tavit/addin/oauth2/OAuth2Secrets.h"
#include "tavit/url/Url.h"

namespace tavit::addin::oauth2 {

// How a client authenticates at the token endpoint (RFC 7591).
enum class OAuth2EndpointAuthMethod { none, clientSecretPost, clientSecretBasic };

std::string_view rawValue(OAuth2EndpointAuthMethod method);
// Exact, case-sensitive match of the raw text.
std::optional<OAuth2EndpointAuthMethod> makeOAuth2EndpointAuthMethod(std::string_view rawValue);

// The encoding of the HTTP Basic credentials text.
enum class OAuth2StringEncoding { utf8, ascii, isoLatin1 };

// The bytes of a UTF-8 text in `encoding`; nothing when a character has no form in it.
std::optional<std::string> encodeText(std::string_view utf8, OAuth2StringEncoding encoding);

// One value of a stored item: a text, or a date (the access token's expiry).
using OAuth2StorableValue = std::variant<std::string, OAuth2Date>;
using OAuth2StorableItems = std::map<std::string, OAuth2StorableValue, std::less<>>;

class OAuth2ClientConfig {
  public:
    // Where authorize requests go when the settings name no authorize URL; no real endpoint.
    static constexpr std::string_view kPlaceholderAuthorizeURL =
        "https://localhost/oauth2/authorize-uri-not-set";

    explicit OAuth2ClientConfig(const OAuth2JSON& settings);
    virtual ~OAuth2ClientConfig() = default;

    // Copies the tokens of a decoded token answer: the access and ID tokens and the refresh token when
    // present, and the expiry from "expires_in" (cleared first).
    void updateFromResponse(const OAuth2JSON& response);

    // The credentials item; none when there is no client id.
    std::optional<OAuth2StorableItems> storableCredentialItems() const;
    // The tokens item; an expiry that has passed is left out.
    std::optional<OAuth2StorableItems> storableTokenItems() const;
    // Restores fields from either stored item; one message per thing found, for the caller to log.
    std::vector<std::string> updateFromStorableItems(const OAuth2StorableItems& items);

    void forgetCredentials();
    void forgetTokens();

    // From now on the client secret and the tokens this configuration holds are held in `secrets`.
    void holdSecretsIn(const OAuth2Secrets& secrets);

    std::optional<std::string> clientId;
    OAuth2SecretValue clientSecret;
    std::optional<std::string> clientName;
    const platform::url::Url authorizeURL;
    std::optional<platform::url::Url> deviceAuthorizeURL;
    std::optional<platform::url::Url> tokenURL;
    std::optional<platform::url::Url> refreshURL;
    std::optional<platform::url::Url> logoURL;
    std::optional<std::set<std::string>> resourceURIs;
    std::optional<std::string> scope;
    std::optional<std::string> redirect;
    std::optional<std::vector<std::string>> redirectURLs;
    OAuth2SecretValue accessToken;
    OAuth2SecretValue idToken;
    std::optional<OAuth2Date> accessTokenExpiry;
    bool accessTokenAssumeUnexpired = true;
    OAuth2SecretValue refreshToken;
    std::optional<platform::url::Url> registrationURL;
    bool secretInBody = false;
    OAuth2EndpointAuthMethod endpointAuthMethod = OAuth2EndpointAuthMethod::none;
    std::optional<std::map<std::string, std::string>> authHeaders;
    std::optional<std::map<std::string, std::string>> customParameters;
    OAuth2StringEncoding authStringEncoding = OAuth2StringEncoding::utf8;
    bool safariCancelWorkaround = false;
    bool useProofKeyForCodeExchange = false;
    bool refreshTokenRotationIsEnabled = true;
    std::optional<std::string> customUserAgent;
};

// The seconds of an "expires_in" text: the whole text a floating-point number in the C locale (no
// leading blank, nothing after it, finite); nothing otherwise.
std::optional<double> parseExpiresInText(std::string_view text);

// The longest token that is kept. A token travels in one header field, and servers refuse a whole header
// block past 8 to 16 KiB, so no issuer makes a longer one; a longer one is refused where it is received or
// loaded, and the sign-in already kept stays as it was.
inline constexpr std::size_t kLongestToken = 16 * 1024;

// Whether a token has the form it may be kept and sent in: an access token the bearer token form of
// RFC 6750 (letters, digits, "-._~+/", then any "="), any other token printable ASCII (RFC 6749). A token
// of another form (a line break could add a header field of its own) is refused where it is received or
// loaded.
bool isWellFormedToken(std::string_view token, bool accessToken);

}  // namespace tavit::addin::oauth2
