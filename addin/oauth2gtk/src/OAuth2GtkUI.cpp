/*
 * Assembles the desktop's parts for the embedded sign-in: a web view factory, a window factory and
 * a session maker. Both public web view functions go through one helper, which starts GTK and
 * returns a pointer whose last release hands the engine to the main thread. The sessions get both
 * factories and choose between them when they start.
 */
#include "tavit/addin/oauth2gtk/OAuth2GtkUI.h"

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2gtk/GtkOAuth2Window.h"
#include "tavit/addin/oauth2gtk/GtkWebAuthenticationSession.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"

namespace tavit::addin::oauth2gtk {

namespace {

// Null when GTK cannot start; a session's start() then fails at loadView() and returns false.
std::shared_ptr<platform::webview::WebView> madeWebView(oauth2::OAuth2Actor& actor, bool ephemeral) {
    if (!platform::gtk::initialize_gtk()) {
        return nullptr;
    }
    std::shared_ptr<platform::webkitgtk::WebKitGtkWebView> engine =
        ephemeral ? platform::webkitgtk::WebKitGtkWebView::make_ephemeral()
                  : platform::webkitgtk::WebKitGtkWebView::make();
    // Taken before `engine` is moved into the deleter.
    platform::webkitgtk::WebKitGtkWebView* view = engine.get();
    // The authorize view's tasks hold its controller, and so the web view, on the OAuth2 actor too.
    return std::shared_ptr<platform::webview::WebView>(
        view, [&actor, engine = std::move(engine)](platform::webview::WebView*) mutable {
            // Deletes nothing itself: the deleter owns the engine and passes that ownership to an
            // empty task, whose end on the main thread drops it. The actor is held by reference
            // and must outlive the web view.
            oauth2::postOnMainThread(actor, [last = std::move(engine)] {});
        });
}

}  // namespace

std::shared_ptr<platform::webview::WebView> makeWebView(oauth2::OAuth2Actor& actor) {
    return madeWebView(actor, false);
}

std::shared_ptr<platform::webview::WebView> makeEphemeralWebView(oauth2::OAuth2Actor& actor) {
    return madeWebView(actor, true);
}

oauth2::OAuth2EmbeddedUI embeddedUI() {
    oauth2::OAuth2EmbeddedUI ui;
    ui.makeWebView = &makeWebView;
    ui.windows = std::make_shared<GtkOAuth2WindowFactory>();
    // The unnamed optional string is not used: the session watches for the full redirect instead.
    ui.makeSession = [](oauth2::OAuth2Actor& actor, std::string url, std::optional<std::string>,
                        std::string redirect, oauth2::OAuth2WebAuthenticationSession::Completion completion) {
        return std::make_shared<GtkWebAuthenticationSession>(actor, std::move(url), std::move(redirect),
                                                             std::move(completion), &makeWebView,
                                                             &makeEphemeralWebView);
    };
    return ui;
}

}  // namespace tavit::addin::oauth2gtk
