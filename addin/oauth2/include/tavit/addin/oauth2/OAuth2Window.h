// What the authorizer needs of the platform to show the embedded authorize view: windows (a window of its
// own, or a sheet on a window the application names) and the OS web authentication session. A backend
// implements these over its toolkit; tests use fakes. Windows are touched on the main thread only.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2ViewController.h"

namespace tavit::addin::oauth2 {

class OAuth2WebViewController;

class OAuth2Window : public OAuth2UIObject {
  public:
    virtual void makeKeyAndOrderFront() = 0;
    // Shows `sheet` attached to this window.
    virtual void beginSheet(std::shared_ptr<OAuth2Window> sheet) = 0;
    virtual void endSheet(std::shared_ptr<OAuth2Window> sheet) = 0;
    virtual void center() = 0;
    virtual void show() = 0;
    virtual void close() = 0;
};

// The authorize window: 600 by 500 points, titled, closable and resizable but not miniaturizable, its
// content reaching under a transparent title bar with the title hidden, white, movable by its background.
struct OAuth2WindowSettings {
    double width = 600;
    double height = 500;
    std::optional<std::string> title;
};

class OAuth2WindowFactory {
  public:
    virtual ~OAuth2WindowFactory() = default;
    // A window (not yet shown) whose content is the controller's view and whose close button asks the
    // controller's windowShouldClose().
    virtual std::shared_ptr<OAuth2Window> makeWindow(const OAuth2WindowSettings& settings,
                                                     std::shared_ptr<OAuth2WebViewController> content) = 0;
};

// How a web authentication session ended without a callback URL.
struct OAuth2SessionFailure {
    // The user cancelled the login.
    bool cancelledLogin = false;
    // Any other error; none with cancelledLogin false: ended without saying why.
    std::exception_ptr error;
};

class OAuth2WebAuthenticationSession {
  public:
    using Completion =
        std::function<void(std::optional<std::string> callbackURL, OAuth2SessionFailure failure)>;
    virtual ~OAuth2WebAuthenticationSession() = default;
    // False when the session could not start; the completion is not called then.
    virtual bool start(std::function<std::shared_ptr<OAuth2Window>()> presentationAnchor,
                       bool prefersEphemeralWebBrowserSession) = 0;
};

// Makes a session, for a client running on `actor`, for the authorize `url` that ends when a navigation
// reaches the callback scheme. An OS session matches the scheme alone; a session that shows the page in a
// window of its own also has the whole `redirect` to match, as the embedded authorize view does (an http(s)
// scheme alone would catch every page of the sign-in).
using OAuth2WebAuthenticationSessionFactory = std::function<std::shared_ptr<OAuth2WebAuthenticationSession>(
    OAuth2Actor& actor, std::string url, std::optional<std::string> callbackURLScheme, std::string redirect,
    OAuth2WebAuthenticationSession::Completion)>;

}  // namespace tavit::addin::oauth2
