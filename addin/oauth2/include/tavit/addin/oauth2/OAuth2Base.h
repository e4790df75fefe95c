// The base of every OAuth2 client: its configuration, the settings of its authorize window, the context
// of the authorization in progress, and the end of every authorization (didAuthorize or didFail, which
// run the completion callbacks on the main thread and resume a suspended caller). Checks and parses
// token answers and connects the configuration to the keychain storage. Called on the OAuth2 actor.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/oauth2/OAuth2ClientConfig.h"
#include "tavit/addin/oauth2/OAuth2ContextStore.h"
#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/addin/oauth2/OAuth2Securable.h"
#include "tavit/addin/oauth2/OAuth2ViewController.h"
#include "tavit/async/OneShot.h"
#include "tavit/async/Task.h"
#include "tavit/http/Request.h"

namespace tavit::addin::oauth2 {

// Settings of the authorize window.
struct OAuth2AuthConfig {
    struct UI {
        std::optional<std::string> title;
        bool useAuthenticationSession = true;
        bool prefersEphemeralWebBrowserSession = false;
    };

    bool authorizeEmbedded = false;
    bool authorizeEmbeddedAutoDismiss = true;
    // What the authorize view is shown from, not owned: a window (OAuth2Window) for the embedded
    // authorize view's sheet, a view controller for a custom authorizer's login form.
    std::weak_ptr<OAuth2UIObject> authorizeContext;
    UI ui;
};

class OAuth2Base : public OAuth2Securable {
  public:
    // How an authorization ended: the token parameters, or the error it failed with.
    using AfterAuthorizeOrFail = std::function<void(const OAuth2Result<OAuth2JSON>&)>;
    using InternalAfterAuthorizeOrFail = std::function<void(const OAuth2Result<OAuth2JSON>&)>;

    OAuth2Base(OAuth2Actor& actor, const OAuth2JSON& settings,
               std::shared_ptr<platform::keychain::Keychain> keychain);

    virtual std::string grantType() const { return "__undefined"; }
    virtual std::optional<std::string> responseType() const { return std::nullopt; }

    OAuth2ClientConfig clientConfig;
    OAuth2AuthConfig authConfig;
    std::shared_ptr<OAuth2ContextStore> context = std::make_shared<OAuth2ContextStore>();
    bool isAuthorizing = false;
    AfterAuthorizeOrFail afterAuthorizeOrFail;
    InternalAfterAuthorizeOrFail internalAfterAuthorizeOrFail;
    std::optional<platform::async::OneShot<OAuth2Result<OAuth2JSON>>> doAuthorizeContinuation;

    // The keychain: the configuration's items.
    std::string keychainServiceName() const override;
    void updateFromKeychainItems(const OAuth2StorableItems& items) override;
    OAuth2StorableClasses storableCredentialClasses() const override { return {}; }
    std::optional<OAuth2StorableItems> storableCredentialItems() const override;
    OAuth2StorableClasses storableTokenClasses() const override { return {OAuth2StorableClass::date}; }
    std::optional<OAuth2StorableItems> storableTokenItems() const override;
    void forgetClient() override;
    void forgetTokens() override;

    // A GET of the URL with a 20-second time-out, signed with the access token when there is one.
    virtual platform::http::Request request(const std::string& forURL);

    // Grants that authorize through a redirect handle it; here it is an error to call. The failure the
    // redirect ended the authorization with.
    virtual platform::async::Task<OAuth2Result<void>> handleRedirectURL(std::string url);

    // Ends an authorization successfully: stores the tokens (with the keychain on), runs the callbacks on
    // the main thread, then resumes the waiting caller.
    void didAuthorize(const OAuth2JSON& parameters);
    // Ends an authorization with the error (requestCancelled when none is given).
    void didFail(std::optional<OAuth2Error> error);
    // Cancels the running request, or else fails the authorization as cancelled.
    virtual void abortAuthorization();

    // The error a token answer reports.
    virtual OAuth2Result<void> assureNoErrorInResponse(const OAuth2JSON& params,
                                                       std::optional<std::string> fallback = std::nullopt);
    // Accepts "bearer" in any letter case only.
    virtual OAuth2Result<void> assureCorrectBearerType(const OAuth2JSON& params);
    OAuth2Result<void> assureMatchesState(const OAuth2JSON& params);
    virtual OAuth2Result<void> assureAccessTokenParamsAreValid(const OAuth2JSON&) { return {}; }
    virtual OAuth2Result<void> assureRefreshTokenParamsAreValid(const OAuth2JSON&) { return {}; }
    virtual OAuth2JSON normalizeAccessTokenResponseKeys(OAuth2JSON params) { return params; }
    virtual OAuth2JSON normalizeRefreshTokenResponseKeys(OAuth2JSON params) { return params; }

    // Check the answer and take its tokens into the configuration; the decoded answer, or what the
    // checks refuse (an answer nested past what a JSON value may hold as nsError).
    virtual OAuth2Result<OAuth2JSON> parseAccessTokenResponse(std::string_view data);
    OAuth2Result<OAuth2JSON> parseAccessTokenResponse(const OAuth2JSON& params);
    virtual OAuth2Result<OAuth2JSON> parseRefreshTokenResponseData(std::string_view data);
    // Takes only the answer's refresh token.
    virtual OAuth2Result<OAuth2JSON> parseExchangeRefreshTokenResponseData(std::string_view data);

  private:
    // The checks of an answer that brings a refresh token: no error, the bearer type when
    // `bearerTypeRequired`, the grant's own checks, then well-formed tokens.
    OAuth2Result<void> assureRefreshTokenResponse(const OAuth2JSON& params, bool bearerTypeRequired);
    void finish(const OAuth2Result<OAuth2JSON>& outcome);
};

// Sets "Authorization: Bearer <access token>"; noAccessToken (and the request left as it was) without a
// non-empty access token.
OAuth2Result<void> sign(platform::http::Request& request, const OAuth2Base& with);
// A signed copy, or noAccessToken without a non-empty access token.
OAuth2Result<platform::http::Request> signedCopy(const platform::http::Request& request,
                                                 const OAuth2Base& with);

}  // namespace tavit::addin::oauth2
