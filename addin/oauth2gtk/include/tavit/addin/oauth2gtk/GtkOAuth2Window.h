// The authorize window on this desktop: a GTK 4 window that shows the embedded authorize view's web view
// (a WebKitGTK one), its spinner until the first page has loaded, and, for a sheet, its Cancel button.
// GTK has no sheets: a sheet is a modal window kept above its parent (transient for it) and closed with
// it. The window's close button asks the view whether the window may close, so that closing it is the
// user's cancel.
//
// Everything GTK here runs on the main thread. A window may be let go on another thread (the OAuth2 actor
// keeps the sheet and the new window); its GTK objects and its content are then released on the main
// thread.
#pragma once

#include <memory>

#include "tavit/addin/oauth2/OAuth2WebViewController.h"
#include "tavit/addin/oauth2/OAuth2Window.h"

typedef struct _GtkWindow GtkWindow;

namespace tavit::addin::oauth2gtk {

class GtkOAuth2Window final : public oauth2::OAuth2Window {
  public:
    // A new window of `settings` showing `content`'s view (built already); not shown yet. It is let go of
    // on the main thread of the content's actor.
    static std::shared_ptr<GtkOAuth2Window> make(const oauth2::OAuth2WindowSettings& settings,
                                                 std::shared_ptr<oauth2::OAuth2WebViewController> content);
    // An application's window, to put into an authorize context: sheets attach to it. Closing it is the
    // application's business, not the authorizer's.
    // `actor` is the client's whose authorize context it becomes.
    static std::shared_ptr<GtkOAuth2Window> wrap(oauth2::OAuth2Actor& actor, GtkWindow* window);

    ~GtkOAuth2Window() override;
    GtkOAuth2Window(const GtkOAuth2Window&) = delete;
    GtkOAuth2Window& operator=(const GtkOAuth2Window&) = delete;

    GtkWindow* native() const;
    // Whether the window was closed (by close() or by the user) or its parent took it along.
    bool isClosed() const;
    // The sheet shown on this window now; null when none.
    std::shared_ptr<GtkOAuth2Window> attachedSheet() const;

    // OAuth2Window
    void makeKeyAndOrderFront() override;
    void beginSheet(std::shared_ptr<oauth2::OAuth2Window> sheet) override;
    void endSheet(std::shared_ptr<oauth2::OAuth2Window> sheet) override;
    // The compositor places new windows (GTK 4 cannot position one); it centres a sheet on its parent.
    void center() override {}
    void show() override;
    // Takes the window away without asking the content (the authorizer's auto-dismiss).
    void close() override;

    // The GTK side, shared with the signal handlers so that it outlives this object until the main
    // thread has let it go.
    struct Native;

  private:
    GtkOAuth2Window(oauth2::OAuth2Actor& actor, std::shared_ptr<Native> native)
        : actor_(actor), native_(std::move(native)) {}

    oauth2::OAuth2Actor& actor_;
    std::shared_ptr<Native> native_;
};

// Makes the authorize windows of the embedded authorize view.
class GtkOAuth2WindowFactory final : public oauth2::OAuth2WindowFactory {
  public:
    std::shared_ptr<oauth2::OAuth2Window> makeWindow(
        const oauth2::OAuth2WindowSettings& settings,
        std::shared_ptr<oauth2::OAuth2WebViewController> content) override;
};

}  // namespace tavit::addin::oauth2gtk
