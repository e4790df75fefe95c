/*
 * Turns the life of a web view into calls on its coordinator: make it, load the URL, post the
 * slide id on every update, dispose. makeCoordinator comes first, as the other steps work on its
 * result.
 */
#include "tavit/addin/sidebar/SidebarWebView.h"

#include "tavit/addin/webview/WebMessage.h"

namespace tavit::addin::sidebar {

std::shared_ptr<SidebarWebViewCoordinator> SidebarWebView::makeCoordinator(
    const SidebarWebViewEnvironment& environment) const {
    return SidebarWebViewCoordinator::make(hostApiDelegate, environment);
}

std::shared_ptr<platform::webview::WebView> SidebarWebView::makeNSView(
    SidebarWebViewCoordinator& coordinator) const {
    // Without a URL nothing is loaded, but the web view is still returned.
    if (url) {
        coordinator.loadUrl(*url);
    }
    return coordinator.webView();
}

void SidebarWebView::updateNSView(SidebarWebViewCoordinator& coordinator) const {
    // A missing slideId source and a source without a value both become nullopt, logged as
    // "(null)" and posted as an absent id.
    const std::optional<std::string> current = slideId ? slideId->get() : std::nullopt;
    if (log.isEnabled(platform::log::Level::trace)) {
        std::string message = "updateNSView: current slide ID is ";
        log.trace(message.append(current.value_or("(null)")));
    }
    // Every update posts, also an unchanged id: the page may have missed the one before.
    coordinator.postMessage(webview::CurrentSlideIdChangedMessage{std::nullopt, current});
}

void SidebarWebView::dismantleNSView(SidebarWebViewCoordinator& coordinator) const {
    coordinator.dispose();
}

}  // namespace tavit::addin::sidebar
