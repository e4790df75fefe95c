// The resource owner password credentials grant (RFC 6749 4.3): the user's name and password are
// exchanged at the token endpoint for tokens. Without credentials given in advance, the grant asks its
// delegate for a login controller, presents it through its custom authorizer and waits until the
// application submits what the user typed (tryCredentials) or closes the form (dismissLoginController).
// Called on the OAuth2 actor.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/oauth2/OAuth2.h"
#include "tavit/addin/oauth2/OAuth2Constants.h"
#include "tavit/addin/oauth2/OAuth2CustomAuthorizer.h"

namespace tavit::addin::oauth2 {

class OAuth2PasswordGrant;

class OAuth2PasswordGrantDelegate {
  public:
    virtual ~OAuth2PasswordGrantDelegate() = default;
    // The login form to present for `grant`.
    virtual std::shared_ptr<OAuth2UIObject> loginController(OAuth2PasswordGrant& grant) = 0;
};

class OAuth2PasswordGrant : public OAuth2 {
  public:
    // Reads "username" and "password" when they are texts.
    OAuth2PasswordGrant(OAuth2Actor& actor, const OAuth2JSON& settings,
                        std::shared_ptr<platform::keychain::Keychain> keychain,
                        std::shared_ptr<platform::workspace::Workspace> workspace, OAuth2Clocks clocks);

    std::string grantType() const override { return std::string(OAuth2GrantTypes::password); }
    // A password-grant client is never registered.
    bool clientIdMandatory() const override { return false; }

    std::optional<std::string> username;
    // Held as a secret (OAuth2Secrets.h) for as long as the client keeps it.
    OAuth2SecretValue password;
    std::shared_ptr<OAuth2PasswordGrantDelegate> delegate;

    // The library's custom authorizer unless another was set first.
    std::shared_ptr<OAuth2CustomAuthorizerUI> customAuthorizer();
    void setCustomAuthorizer(std::shared_ptr<OAuth2CustomAuthorizerUI> authorizer) {
        customAuthorizer_ = std::move(authorizer);
    }

    // With both credentials: exchanges them, ending the authorization either way (a failure only through
    // didFail; none is returned then). Without: presents the login controller and completes when the
    // authorization ends; failing to present is the failure.
    platform::async::Task<OAuth2Result<std::optional<OAuth2JSON>>> doAuthorize(OAuth2Params params) override;
    // The application's submission of the form. A rejection clears both credentials and is the failure;
    // the authorization stays open for another try.
    platform::async::Task<OAuth2Result<OAuth2JSON>> tryCredentials(std::string username,
                                                                   std::string password);
    // Takes the login controller away; an authorization still in progress ends as cancelled.
    void dismissLoginController(bool animated);

    virtual OAuth2Result<OAuth2AuthRequest> accessTokenRequest(const OAuth2Params& params);
    // Refusals of the client (forbidden, unauthorized client) become wrongUsernamePassword.
    virtual platform::async::Task<OAuth2Result<OAuth2JSON>> obtainAccessToken(OAuth2Params params);

  private:
    platform::async::Task<OAuth2Result<OAuth2JSON>> askForCredentials(OAuth2Params params);
    // The token request and its answer, each failure as it is.
    platform::async::Task<OAuth2Result<OAuth2JSON>> requestAccessToken(OAuth2Params params);
    void afterAuthorizeOrFail(const OAuth2Result<OAuth2JSON>& outcome);

    std::shared_ptr<OAuth2CustomAuthorizerUI> customAuthorizer_;
    OAuth2Params customAuthParams_;
};

}  // namespace tavit::addin::oauth2
