// The ways this desktop shows a client's authorize page inside the application, for
// OAuth2Authorizer::setEmbeddedUI: WebKitGTK web views, GTK authorize windows and sheets, and the web
// authentication session in a window of its own.
#pragma once

#include <memory>

#include "tavit/addin/oauth2/OAuth2Authorizer.h"
#include "tavit/webview/WebView.h"

namespace tavit::addin::oauth2gtk {

// A WebKitGTK web view (GTK is initialised first); its engine is let go on the main thread, wherever the
// last holder lets it go (the main thread of `actor`'s connection). None when no display can be opened.
std::shared_ptr<platform::webview::WebView> makeWebView(oauth2::OAuth2Actor& actor);
// The same with a private network session of its own (no cookies shared, none kept after it goes).
std::shared_ptr<platform::webview::WebView> makeEphemeralWebView(oauth2::OAuth2Actor& actor);

oauth2::OAuth2EmbeddedUI embeddedUI();

}  // namespace tavit::addin::oauth2gtk
