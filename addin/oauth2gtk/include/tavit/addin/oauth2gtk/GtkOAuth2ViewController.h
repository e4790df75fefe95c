// A view controller on this desktop, for the custom authorizer (OAuth2CustomAuthorizer): it stands for a
// GTK widget, the application's view, and shows another controller's widget as a sheet over the window its
// own widget is in. GTK has no sheets: a sheet is a modal window without a title bar, kept above that
// window (transient for it) and closed with it. Dismissing a controller shown as a sheet takes its window
// away; its widget stays the controller's.
//
// Everything GTK here runs on the main thread; a controller let go on another thread (the OAuth2 actor
// keeps the presented login controller) releases its widget on the main thread.
#pragma once

#include <memory>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2ViewController.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace tavit::addin::oauth2gtk {

class GtkOAuth2ViewController final : public oauth2::OAuth2ViewController {
  public:
    // A controller for `view` (a floating reference is sunk; the controller keeps one), let go of on the
    // main thread of `actor`'s connection.
    static std::shared_ptr<GtkOAuth2ViewController> make(oauth2::OAuth2Actor& actor, GtkWidget* view);

    ~GtkOAuth2ViewController() override;
    GtkOAuth2ViewController(const GtkOAuth2ViewController&) = delete;
    GtkOAuth2ViewController& operator=(const GtkOAuth2ViewController&) = delete;

    GtkWidget* view() const;
    // The window this controller is shown in as a sheet; null when it is not shown as one.
    GtkWindow* sheetWindow() const;

    // Shows `sheet` (a controller of this desktop) over the window this controller's view is in; a
    // controller whose view is in no window shows the sheet on its own. Any other controller is ignored.
    void presentAsSheet(std::shared_ptr<oauth2::OAuth2ViewController> sheet) override;
    // Takes the sheet window away when this controller is shown as a sheet.
    void dismiss() override;

    struct Native;

  private:
    GtkOAuth2ViewController(oauth2::OAuth2Actor& actor, std::shared_ptr<Native> native)
        : actor_(actor), native_(std::move(native)) {}

    oauth2::OAuth2Actor& actor_;
    std::shared_ptr<Native> native_;
};

}  // namespace tavit::addin::oauth2gtk
