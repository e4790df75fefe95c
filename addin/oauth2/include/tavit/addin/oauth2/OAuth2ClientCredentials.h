// The client credentials grant (RFC 6749 4.4): the client gets a token for itself, without a user, by
// authenticating at the token endpoint with its id and secret. The installed-client variant names the
// installation by a device id and authenticates with an empty secret. Called on the OAuth2 actor.
#pragma once

#include <optional>
#include <string>

#include "tavit/addin/oauth2/OAuth2.h"
#include "tavit/addin/oauth2/OAuth2Constants.h"

namespace tavit::addin::oauth2 {

class OAuth2ClientCredentials : public OAuth2 {
  public:
    using OAuth2::OAuth2;

    std::string grantType() const override { return std::string(OAuth2GrantTypes::clientCredentials); }

    // Never throws: a failure ends the authorization through didFail and returns none.
    platform::async::Task<OAuth2Result<std::optional<OAuth2JSON>>> doAuthorize(OAuth2Params params) override;
    virtual platform::async::Task<OAuth2Result<OAuth2JSON>> obtainAccessToken(OAuth2Params params);
    // An empty secret is a secret; an absent one is refused.
    virtual OAuth2Result<OAuth2AuthRequest> accessTokenRequest(const OAuth2Params& params);
};

class OAuth2ClientCredentialsReddit : public OAuth2ClientCredentials {
  public:
    static constexpr std::string_view kInstalledClientGrantType =
        "https://oauth.reddit.com/grants/installed_client";

    // Reads the device id from the setting "device_id" when it is a text; the secret is the empty text.
    OAuth2ClientCredentialsReddit(OAuth2Actor& actor, const OAuth2JSON& settings,
                                  std::shared_ptr<platform::keychain::Keychain> keychain,
                                  std::shared_ptr<platform::workspace::Workspace> workspace,
                                  OAuth2Clocks clocks);

    std::string grantType() const override { return std::string(kInstalledClientGrantType); }
    OAuth2Result<OAuth2AuthRequest> accessTokenRequest(const OAuth2Params& params) override;

    std::optional<std::string> deviceId;
};

}  // namespace tavit::addin::oauth2
