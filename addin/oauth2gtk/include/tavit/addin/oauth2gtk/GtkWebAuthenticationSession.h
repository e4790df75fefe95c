// The web authentication session on this desktop, which has no system one: the authorize page in a
// window of the application's own (the embedded authorize view in a GTK window), which hands back the
// first navigation to the redirect instead of loading it. Closing the window, or its Cancel button when it
// is a sheet on the presentation anchor, is the user's cancel. The session ends once, either way, and
// takes its window away.
//
// A caller that prefers private browsing gets a web view with a private network session of its own: the
// sign-in page sees none of the process's cookies, and what it stores (its session cookie) goes with the
// window.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/oauth2/OAuth2WebViewController.h"
#include "tavit/addin/oauth2/OAuth2Window.h"

namespace tavit::addin::oauth2gtk {

class GtkOAuth2Window;

class GtkWebAuthenticationSession final : public oauth2::OAuth2WebAuthenticationSession {
  public:
    // `actor` is the client's. `makeEphemeralWebView` makes the private web views; without it a private
    // session does not start.
    GtkWebAuthenticationSession(oauth2::OAuth2Actor& actor, std::string url, std::string redirect,
                                Completion completion,
                                oauth2::OAuth2WebViewController::WebViewFactory makeWebView,
                                oauth2::OAuth2WebViewController::WebViewFactory makeEphemeralWebView);
    ~GtkWebAuthenticationSession() override;

    // On the main thread. Shows the window: a sheet on the anchor's window when there is one.
    bool start(std::function<std::shared_ptr<oauth2::OAuth2Window>()> presentationAnchor,
               bool prefersEphemeralWebBrowserSession) override;

    // The session's window while it is open; null before start and after the end.
    std::shared_ptr<GtkOAuth2Window> window() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tavit::addin::oauth2gtk
