// Shows a client's authorization pages to the user, in one of three ways, and routes what comes back:
// the user's default browser (through the workspace, web URLs only; the redirect comes back to the
// client's handleRedirectURL through whoever receives it); the OS web authentication session; or the
// embedded authorize web view, as a sheet on the window the client's authorizeContext names or in a
// window of its own. A redirect reaching the session or the web view goes to handleRedirectURL, a cancel
// to didFail. The session and the windows need the platform ports of OAuth2Window.h; without them those
// ways fail with unableToOpenAuthorizeURL.
#pragma once

#include <memory>

#include "tavit/addin/oauth2/OAuth2Base.h"
#include "tavit/addin/oauth2/OAuth2WebViewController.h"
#include "tavit/addin/oauth2/OAuth2Window.h"
#include "tavit/async/Task.h"
#include "tavit/url/Url.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::oauth2 {

class OAuth2;
class OAuth2Authorizer;

class OAuth2AuthorizerUI {
  public:
    virtual ~OAuth2AuthorizerUI() = default;

    virtual OAuth2& oauth2() const = 0;
    // unableToOpenAuthorizeURL when the page could not be opened.
    virtual OAuth2Result<void> openAuthorizeURLInBrowser(const platform::url::Url& url) = 0;
    // On the OAuth2 actor: the page shown, or why it could not be.
    virtual platform::async::Task<OAuth2Result<void>> authorizeEmbedded(OAuth2AuthConfig config,
                                                                        platform::url::Url url) = 0;
};

// The session's presentation context: answers the window to present over. It keeps its authorizer alive
// while the session runs; the session's end lets both go.
class OAuth2WebAuthenticationPresentationContextProvider {
  public:
    explicit OAuth2WebAuthenticationPresentationContextProvider(std::shared_ptr<OAuth2Authorizer> authorizer)
        : authorizer(std::move(authorizer)) {}
    // The client's authorizeContext when it is a window; none otherwise.
    std::shared_ptr<OAuth2Window> presentationAnchor() const;

    std::shared_ptr<OAuth2Authorizer> authorizer;
};

// The platform's ways of showing the authorize page inside the application.
struct OAuth2EmbeddedUI {
    OAuth2WebViewController::WebViewFactory makeWebView;
    std::shared_ptr<OAuth2WindowFactory> windows;
    OAuth2WebAuthenticationSessionFactory makeSession;
};

class OAuth2Authorizer : public OAuth2AuthorizerUI, public std::enable_shared_from_this<OAuth2Authorizer> {
  public:
    // The client owns its authorizer; `workspace` may be null (then nothing opens).
    OAuth2Authorizer(OAuth2& oauth2, std::shared_ptr<platform::workspace::Workspace> workspace)
        : oauth2_(oauth2), workspace_(std::move(workspace)) {}

    OAuth2& oauth2() const override { return oauth2_; }
    void setEmbeddedUI(OAuth2EmbeddedUI ui) { ui_ = std::move(ui); }

    OAuth2Result<void> openAuthorizeURLInBrowser(const platform::url::Url& url) override;
    // The session when the configuration's UI asks for it, else a sheet on the authorize context when it
    // is a window, else a new window; with auto-dismiss on, the sheet or window goes when the
    // authorization ends.
    platform::async::Task<OAuth2Result<void>> authorizeEmbedded(OAuth2AuthConfig config,
                                                                platform::url::Url url) override;

    // Starts the session with the redirect's scheme as callback scheme: whether it started, or
    // invalidRedirectURL when the redirect is no URL.
    platform::async::Task<OAuth2Result<bool>> startAuthenticationSession(
        std::string url, std::string redirect, bool prefersEphemeralWebBrowserSession);
    // A sheet on `parent`; the sheet window.
    platform::async::Task<OAuth2Result<std::shared_ptr<OAuth2Window>>> authorizeEmbeddedFrom(
        std::shared_ptr<OAuth2Window> parent, std::string url);
    // A new window, centred and shown; the window (also kept in `windowController`).
    platform::async::Task<OAuth2Result<std::shared_ptr<OAuth2Window>>> authorizeInNewWindow(std::string url);
    // A controller wired to the client: its redirect intercepted into handleRedirectURL, its cancel into
    // didFail. noRedirectURL when the client has no redirect, unableToOpenAuthorizeURL without the
    // platform's web view and windows.
    platform::async::Task<OAuth2Result<std::shared_ptr<OAuth2WebViewController>>>
    presentableAuthorizeViewController(std::string url);

    // On the OAuth2 actor.
    std::shared_ptr<OAuth2Window> windowController;
    std::shared_ptr<OAuth2WebAuthenticationSession> authenticationSession;
    std::shared_ptr<OAuth2WebAuthenticationPresentationContextProvider>
        webAuthenticationPresentationContextProvider;

  private:
    static platform::async::Task<void> handleSessionRedirect(std::shared_ptr<OAuth2Authorizer> self,
                                                             std::string url);
    void sessionEnded(std::optional<std::string> callbackURL, const OAuth2SessionFailure& failure);
    // The client's actor.
    OAuth2Actor& actor() const;

    OAuth2& oauth2_;
    std::shared_ptr<platform::workspace::Workspace> workspace_;
    OAuth2EmbeddedUI ui_;
};

}  // namespace tavit::addin::oauth2
