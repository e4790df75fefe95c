// The implicit grant (RFC 6749 4.2): the server returns the access token in the redirect's fragment (or,
// for the variant, its query), so no token request is made. Called on the OAuth2 actor.
#pragma once

#include <optional>
#include <string>

#include "tavit/addin/oauth2/OAuth2.h"
#include "tavit/addin/oauth2/OAuth2Constants.h"

namespace tavit::addin::oauth2 {

class OAuth2ImplicitGrant : public OAuth2 {
  public:
    using OAuth2::OAuth2;

    std::string grantType() const override { return std::string(OAuth2GrantTypes::implicit); }
    std::optional<std::string> responseType() const override { return "token"; }

    platform::async::Task<OAuth2Result<void>> handleRedirectURL(std::string url) override;
    // The token answer the redirect carries; ends the authorization either way.
    platform::async::Task<OAuth2Result<OAuth2JSON>> tokenFromRedirectURL(std::string url);
    // The answer must carry the current state.
    OAuth2Result<void> assureAccessTokenParamsAreValid(const OAuth2JSON& params) override {
        return assureMatchesState(params);
    }

  protected:
    // The part of the redirect that holds the answer, percent escapes kept.
    virtual std::optional<std::string> answerPart(const std::string& url) const;
};

class OAuth2ImplicitGrantWithQueryParams : public OAuth2ImplicitGrant {
  public:
    using OAuth2ImplicitGrant::OAuth2ImplicitGrant;

  protected:
    std::optional<std::string> answerPart(const std::string& url) const override;
};

}  // namespace tavit::addin::oauth2
