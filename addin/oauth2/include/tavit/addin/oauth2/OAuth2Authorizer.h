// Shows a client's authorization pages to the user. The browser way hands the URL to the user's default
// browser through the workspace (web URLs only); the redirect comes back to the client's
// handleRedirectURL through whoever receives it.
#pragma once

#include <memory>

#include "tavit/addin/oauth2/OAuth2Base.h"
#include "tavit/async/Task.h"
#include "tavit/url/Url.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::oauth2 {

class OAuth2;

class OAuth2AuthorizerUI {
  public:
    virtual ~OAuth2AuthorizerUI() = default;

    virtual OAuth2& oauth2() const = 0;
    // Throws unableToOpenAuthorizeURL when the page could not be opened.
    virtual void openAuthorizeURLInBrowser(const platform::url::Url& url) = 0;
    // On the OAuth2 actor.
    virtual platform::async::Task<void> authorizeEmbedded(OAuth2AuthConfig config,
                                                          platform::url::Url url) = 0;
};

class OAuth2Authorizer : public OAuth2AuthorizerUI {
  public:
    // The client owns its authorizer; `workspace` may be null (then nothing opens).
    OAuth2Authorizer(OAuth2& oauth2, std::shared_ptr<platform::workspace::Workspace> workspace)
        : oauth2_(oauth2), workspace_(std::move(workspace)) {}

    OAuth2& oauth2() const override { return oauth2_; }
    void openAuthorizeURLInBrowser(const platform::url::Url& url) override;
    // This build has no embedded authorize window: fails with invalidAuthorizationConfiguration.
    platform::async::Task<void> authorizeEmbedded(OAuth2AuthConfig config, platform::url::Url url) override;

  private:
    OAuth2& oauth2_;
    std::shared_ptr<platform::workspace::Workspace> workspace_;
};

}  // namespace tavit::addin::oauth2
