/*
 * Builds the view tree of one wall and ties the coordinator's life to it: the hosting view obtains
 * a coordinator, puts its web view into a body with the slide's aspect ratio, and dismantles the
 * coordinator on destruction.
 */
#include "tavit/addin/walls/WallWebView.h"

#include <utility>

#include "tavit/addin/walls/WallCoordinatorRegistry.h"

namespace tavit::addin::walls {

std::shared_ptr<WallWebViewCoordinator> WallWebView::makeCoordinator(
    const WallEnvironment& environment) const {
    // A registered coordinator is taken as it is: its role, player key and load stand, and the url
    // held here is not loaded again.
    if (auto registered = environment.wallCoordinator.find(presentationId)) {
        return registered;
    }
    auto coordinator = WallWebViewCoordinator::make(presentationId, playerPresentationId, hostApiDelegate,
                                                    webview::WallRole::main, environment);
    environment.wallCoordinator.set(presentationId, coordinator);
    if (url) {
        coordinator->loadUrl(*url);
    }
    return coordinator;
}

std::shared_ptr<platform::view::View> WallWebView::makeNSView(const WallWebViewCoordinator& coordinator) {
    return coordinator.webView()->view();
}

void WallWebView::dismantleNSView(WallWebViewCoordinator& coordinator) {
    coordinator.dispose();
    // The removal compares identity, so a newer coordinator under the same key stays. The caller
    // must hold a reference, since the registry's may be the one dropped here.
    coordinator.environment().wallCoordinator.remove(coordinator.presentationId(), &coordinator);
}

WallHostingView::WallHostingView(const WallView& root, std::string identifier,
                                 const WallEnvironment& environment)
    : view_(platform::view::make_view(kClassName, {}, {std::string(platform::view::kViewClass)})) {
    const WallWebView webView{root.presentationId, root.playerPresentationId, root.hostApiDelegate, root.url};
    coordinator_ = webView.makeCoordinator(environment);
    auto body = platform::view::make_view("WallView", {}, {std::string(platform::view::kViewClass)});
    body->set_aspect_ratio(static_cast<double>(root.aspectRatio));
    auto shown = WallWebView::makeNSView(*coordinator_);
    // The node may still hang in an earlier tree when the coordinator is reused, so it is detached
    // before it gets a new parent.
    shown->remove_from_superview();
    body->add_subview(std::move(shown));
    view_->add_subview(std::move(body));
    view_->set_identifier(std::move(identifier));
    view_->set_translates_autoresizing_mask(false);
}

WallHostingView::~WallHostingView() {
    // coordinator_ still holds its reference here, which keeps the object valid while it leaves
    // the registry.
    WallWebView::dismantleNSView(*coordinator_);
}

}  // namespace tavit::addin::walls
