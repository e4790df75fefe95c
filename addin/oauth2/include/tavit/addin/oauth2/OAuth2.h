// The flow class of the library: everything that gets a client a usable token. authorize() keeps a valid
// access token, else refreshes it, else registers the client when needed and runs the grant's
// interactive flow. Refreshes and the two token exchanges (RFC 8693) of one client run one at a time
// under its rotation semaphore, so each sends the refresh token the previous answer left.
//
// Every operation runs on the OAuth2 actor. A client that starts background work (the interactive flow,
// a device poll) must be owned by a std::shared_ptr: the work holds the client.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/oauth2/OAuth2AuthRequest.h"
#include "tavit/addin/oauth2/OAuth2Authorizer.h"
#include "tavit/addin/oauth2/OAuth2Base.h"
#include "tavit/addin/oauth2/OAuth2DynReg.h"
#include "tavit/async/AsyncSemaphore.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Task.h"
#include "tavit/system/Clocks.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::oauth2 {

// The clocks a client reads and sleeps on; both outlive the client.
struct OAuth2Clocks {
    // The wall clock token expiry is judged by and expiry dates are stamped with.
    const platform::system::Clocks& wall;
    // The clock the flows sleep on (a device grant's polls).
    platform::async::Clock& sleep;
};

class OAuth2 : public OAuth2Base, public std::enable_shared_from_this<OAuth2> {
  public:
    // `actor` runs the client's work and outlives the client.
    OAuth2(OAuth2Actor& actor, const OAuth2JSON& settings,
           std::shared_ptr<platform::keychain::Keychain> keychain,
           std::shared_ptr<platform::workspace::Workspace> workspace, OAuth2Clocks clocks);

    // Supplies the registrar for a registration URL; the library has none of its own.
    std::function<std::shared_ptr<OAuth2DynReg>(const platform::url::Url&)> onBeforeDynamicClientRegistration;
    std::shared_ptr<OAuth2AuthorizerUI> authorizer;

    const platform::system::Clocks& clocks() const { return clocks_.wall; }
    platform::async::Clock& sleepClock() const { return clocks_.sleep; }

    virtual bool clientIdMandatory() const { return true; }
    // Null when refresh-token rotation is off.
    platform::async::AsyncSemaphore* refreshTokenRotationSemaphore() const { return rotation_.get(); }

    // The token parameters; an empty object when the current token was kept; none when a grant that
    // reports its failures only through the callbacks failed; or the error the authorization failed with.
    // One at a time per client: a second call while one runs fails with alreadyAuthorizing.
    platform::async::Task<OAuth2Result<std::optional<OAuth2JSON>>> authorize(
        OAuth2Params params = std::nullopt);

    virtual bool hasUnexpiredAccessToken();
    // An empty object (token still valid), the refresh answer, none (no refresh possible), or the error
    // the refresh failed with otherwise.
    virtual platform::async::Task<OAuth2Result<std::optional<OAuth2JSON>>> tryToObtainAccessTokenIfNeeded(
        OAuth2Params params);
    // Opens the authorize page and completes when the flow ends in didAuthorize or didFail. None: the
    // flow failed and reported it through didFail only.
    virtual platform::async::Task<OAuth2Result<std::optional<OAuth2JSON>>> doAuthorize(OAuth2Params params);
    // The request builders fail with what the client lacks for the request (noClientId, noRedirectURL,
    // noRefreshToken ...) or with what makes it unsendable (notUsingTLS ...).
    virtual OAuth2Result<OAuth2AuthRequest> authorizeRequest(std::string redirect,
                                                             std::optional<std::string> scope,
                                                             const OAuth2Params& params);
    virtual OAuth2Result<platform::url::Url> authorizeURL(const OAuth2Params& params);
    virtual OAuth2Result<platform::url::Url> authorizeURL(std::optional<std::string> redirect,
                                                          std::optional<std::string> scope,
                                                          const OAuth2Params& params);

    virtual OAuth2Result<OAuth2AuthRequest> tokenRequestForTokenRefresh(const OAuth2Params& params);
    virtual platform::async::Task<OAuth2Result<OAuth2JSON>> doRefreshToken(OAuth2Params params);
    virtual OAuth2Result<OAuth2AuthRequest> tokenRequestForExchangeRefreshToken(
        const std::string& audienceClientId, const OAuth2Params& params);
    // The refresh token issued to the audience client; the client's own refresh token is replaced when
    // the answer rotates it. The trace id appears only in log lines and error texts.
    virtual platform::async::Task<OAuth2Result<std::string>> doExchangeRefreshToken(
        std::string audienceClientId, std::string traceId, OAuth2Params params);
    virtual OAuth2Result<OAuth2AuthRequest> tokenRequestForExchangeAccessTokenForResource(
        const OAuth2Params& params);
    virtual platform::async::Task<OAuth2Result<std::string>> doExchangeAccessTokenForResource(
        OAuth2Params params);
    // The registration answer, or none when no registration was needed.
    virtual platform::async::Task<OAuth2Result<std::optional<OAuth2JSON>>> registerClientIfNeeded();

  protected:
    // Every token request the flows send has this shape: a form POST of the grant type to `endpoint`, else
    // the token URL, else the authorize URL. The grants add their own parameters to it.
    OAuth2AuthRequest tokenEndpointRequest(
        std::string_view grantType, const std::optional<platform::url::Url>& endpoint = std::nullopt) const;
    // noClientId when the client needs an id and has none (or an empty one).
    OAuth2Result<void> requireClientId() const;

    // For an answer with status 400 or more: the error its body names, else nothing, and the tokens left
    // alone for the caller to fail with failedStatus. Tokens are taken only from successful answers.
    OAuth2Result<void> assureNoErrorInFailedAnswer(std::string_view data);
    static OAuth2Error failedStatus(int status);
    // What an answer with an error status fails with: the error it names, jsonParserError for a body that
    // is no JSON object, else failedStatus.
    OAuth2Error failedAnswerError(std::string_view data, int status);
    // The body of a token endpoint's successful answer. A failed answer fails with the error its body
    // names, else with failedStatus after `spentToken` (the token the request spent) is dropped.
    OAuth2Result<std::string> tokenAnswerBody(const OAuth2Response& response, OAuth2SecretValue& spentToken);

  private:
    static platform::async::Task<void> openAuthorizePage(
        std::shared_ptr<OAuth2> self, platform::async::OneShot<OAuth2Result<OAuth2JSON>> continuation,
        OAuth2Params params);
    OAuth2Result<void> doOpenAuthorizeURLInBrowser(const OAuth2Params& params);
    platform::async::Task<OAuth2Result<void>> doAuthorizeEmbedded(OAuth2AuthConfig config,
                                                                  OAuth2Params params);
    // The exchanges' requests and answers, under the rotation permit their callers hold.
    platform::async::Task<OAuth2Result<std::string>> exchangeRefreshToken(std::string audienceClientId,
                                                                          std::string traceId,
                                                                          OAuth2Params params);
    platform::async::Task<OAuth2Result<std::string>> exchangeAccessTokenForResource(OAuth2Params params);

    const OAuth2Clocks clocks_;
    std::unique_ptr<platform::async::AsyncSemaphore> rotation_;
};

// Holds a rotation permit until destroyed; nothing without a semaphore.
class OAuth2RotationPermit {
  public:
    explicit OAuth2RotationPermit(platform::async::AsyncSemaphore* semaphore) : semaphore_(semaphore) {}
    OAuth2RotationPermit(const OAuth2RotationPermit&) = delete;
    OAuth2RotationPermit& operator=(const OAuth2RotationPermit&) = delete;
    ~OAuth2RotationPermit() {
        if (semaphore_ != nullptr) {
            semaphore_->release();
        }
    }

  private:
    platform::async::AsyncSemaphore* semaphore_;
};

}  // namespace tavit::addin::oauth2
