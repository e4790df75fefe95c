/*
 * Builds the control bar's coordinator for a slide show and draws its bar into the presenter view.
 * One hosting view, made on the first install, is kept and given to each new bar; removing the
 * view only detaches it.
 */
#include "tavit/addin/controlbar/PresenterControlBarHost.h"

#include <stdexcept>
#include <utility>

namespace tavit::addin::controlbar {

using platform::view::LayoutConstraint;

// An absent telemetry source becomes a function returning a null client, so makeCoordinator can
// call it unconditionally.
PresenterControlBarHost::PresenterControlBarHost(Required required, Optional optional)
    : required_(std::move(required)),
      telemetryClient_(optional.telemetryClient
                           ? std::move(optional.telemetryClient)
                           : [] { return std::shared_ptr<common::telemetry::TelemetryClient>(); }),
      hosting_(optional.hosting ? std::move(optional.hosting)
                                : std::make_shared<platform::view::ViewHosting>()) {}

std::shared_ptr<core::ControlBarCoordinator> PresenterControlBarHost::makeCoordinator(
    core::ControlBarSetup setup) {
    // Telemetry comes first because it reads the setup's ids, and the next statement moves the
    // setup away.
    auto telemetry =
        std::make_shared<ControlBarTelemetry>(setup.slideshowId, setup.eventUuid, telemetryClient_());
    return ControlBarCoordinator::make(std::move(setup), std::move(telemetry), required_.coordinator);
}

void PresenterControlBarHost::installView(const std::shared_ptr<core::ControlBarCoordinator>& coordinator,
                                          const std::shared_ptr<platform::view::View>& presenterView) {
    // The cast gives null for a null coordinator as well as for another implementation; either one
    // throws before any member changes.
    auto ours = std::dynamic_pointer_cast<ControlBarCoordinator>(coordinator);
    if (!ours || !presenterView) {
        throw std::invalid_argument("The control bar draws only its own coordinator into a presenter view.");
    }
    if (!hostingView_) {
        hostingView_ = std::make_shared<platform::view::View>(
            "ControlBarHostingView", std::vector<std::string>{"NSHostingView", "NSView"});
    }
    // A new bar starts again from width 0, expanded.
    barView_.reset();
    // This host lets go of the old bar before making the new one, as both are given the same
    // hosting view.
    barView_ = ControlBarView::make(std::move(ours), required_.iconsFolder, hostingView_);
    // Attaches only a view without a superview, so a repeated install doesn't add the constraints
    // twice. They centre the bar vertically and put its trailing edge on the container's, with no
    // offset.
    if (hostingView_->superview() == nullptr) {
        const platform::view::View* hosted = hostingView_.get();
        const platform::view::View* container = presenterView.get();
        hosting_->attach(
            hostingView_, presenterView,
            {LayoutConstraint{hosted, LayoutConstraint::Attribute::centerY, LayoutConstraint::Relation::equal,
                              container, LayoutConstraint::Attribute::centerY, 0},
             LayoutConstraint{hosted, LayoutConstraint::Attribute::trailing,
                              LayoutConstraint::Relation::equal, container,
                              LayoutConstraint::Attribute::trailing, 0}});
    }
}

void PresenterControlBarHost::removeView() {
    if (hostingView_) {
        // hostingView_ and barView_ stay set, so a later install reuses the hosting view and
        // replaces the bar.
        hosting_->detach(hostingView_);
    }
}

}  // namespace tavit::addin::controlbar
