// The authorization code grant (RFC 6749 4.1) with optional PKCE (RFC 7636): the redirect that comes back
// from the authorize page is checked, and its code exchanged for tokens at the token endpoint. The
// variants adapt it to servers that want the secret in the body and a resource, a fixed Basic header, a
// form-encoded token answer, or send no token type. Called on the OAuth2 actor.
#pragma once

#include <optional>
#include <string>

#include "tavit/addin/oauth2/OAuth2.h"
#include "tavit/addin/oauth2/OAuth2Constants.h"

namespace tavit::addin::oauth2 {

class OAuth2CodeGrant : public OAuth2 {
  public:
    using OAuth2::OAuth2;

    std::string grantType() const override { return std::string(OAuth2GrantTypes::authorizationCode); }
    std::optional<std::string> responseType() const override { return "code"; }

    // Ends the authorization with the outcome of tokenFromRedirectURL, and returns its failure.
    platform::async::Task<OAuth2Result<void>> handleRedirectURL(std::string url) override;
    // Validates the redirect and exchanges its code; every failure is also reported through didFail.
    virtual platform::async::Task<OAuth2Result<OAuth2JSON>> tokenFromRedirectURL(std::string url);
    // The code of a redirect this authorization expects: the redirect URL used, the out-of-band address or
    // a host of exactly "localhost"; no error parameter, and the current state. Else what it fails.
    virtual OAuth2Result<std::string> validateRedirectURL(const std::string& url);
    virtual platform::async::Task<OAuth2Result<OAuth2JSON>> exchangeCodeForToken(std::string code);
    virtual OAuth2Result<OAuth2AuthRequest> accessTokenRequest(const std::string& code,
                                                               const OAuth2Params& params);

  private:
    // The exchange's request and its answer, each failure as it is.
    platform::async::Task<OAuth2Result<OAuth2JSON>> requestCodeExchange(std::string code);
};

class OAuth2CodeGrantAzure : public OAuth2CodeGrant {
  public:
    OAuth2CodeGrantAzure(OAuth2Actor& actor, const OAuth2JSON& settings, const std::string& resource,
                         std::shared_ptr<platform::keychain::Keychain> keychain,
                         std::shared_ptr<platform::workspace::Workspace> workspace, OAuth2Clocks clocks);
};

class OAuth2CodeGrantBasicAuth : public OAuth2CodeGrant {
  public:
    // Reads the Basic credentials from the setting "basic" when it is a text.
    OAuth2CodeGrantBasicAuth(OAuth2Actor& actor, const OAuth2JSON& settings,
                             std::shared_ptr<platform::keychain::Keychain> keychain,
                             std::shared_ptr<platform::workspace::Workspace> workspace, OAuth2Clocks clocks);

    OAuth2Result<OAuth2AuthRequest> accessTokenRequest(const std::string& code,
                                                       const OAuth2Params& params) override;

    // The Basic credentials, held as a secret (OAuth2Secrets.h) while the client keeps them.
    OAuth2SecretValue basicToken;
};

// For servers whose token answer is form-encoded text.
class OAuth2CodeGrantFacebook : public OAuth2CodeGrant {
  public:
    using OAuth2Base::parseAccessTokenResponse;
    using OAuth2CodeGrant::OAuth2CodeGrant;
    OAuth2Result<OAuth2JSON> parseAccessTokenResponse(std::string_view data) override;
};

// For servers that send no token type, or another one than bearer.
class OAuth2CodeGrantNoTokenType : public OAuth2CodeGrant {
  public:
    using OAuth2CodeGrant::OAuth2CodeGrant;
    OAuth2Result<void> assureCorrectBearerType(const OAuth2JSON&) override { return {}; }
};

}  // namespace tavit::addin::oauth2
