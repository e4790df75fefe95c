// The web authentication session on this desktop, which has no system one: the authorize page in a
// window of the application's own (the embedded authorize view in a GTK window), which hands back the
// first navigation to the redirect instead of loading it. Closing the window, or its Cancel button when it
// is a sheet on the presentation anchor, is the user's cancel. The session ends once, either way, and
// takes its window away.
//
// The private (ephemeral) browsing the caller may prefer is not offered: the window shares the process's
// web session, as the embedded authorize view does.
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
    GtkWebAuthenticationSession(std::string url, std::string redirect, Completion completion,
                                oauth2::OAuth2WebViewController::WebViewFactory makeWebView);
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
