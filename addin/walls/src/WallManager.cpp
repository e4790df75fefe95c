/*
 * Puts up to two walls over a slide show: the main one over the slide-show view and, if a
 * presenter mirror view is found, a second one over that. For each wall the constructor creates a
 * coordinator, starts its load, registers it, and only then builds the hosting view, which picks
 * the coordinator up by key. Showing and hiding only attach and detach the hosting views, so a
 * wall can be hidden and shown again with the same coordinator. cleanup() detaches both and
 * disposes the coordinators still registered under the two keys.
 */
#include "tavit/addin/walls/WallManager.h"

#include <utility>
#include <variant>

#include "tavit/addin/core/Addin.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/addin/walls/WallCoordinatorRegistry.h"
#include "tavit/addin/webview/WebMessage.h"
#include "tavit/view/ViewHosting.h"

namespace tavit::addin::walls {

namespace {

using platform::view::LayoutConstraint;
using Attribute = LayoutConstraint::Attribute;
using Relation = LayoutConstraint::Relation;

// Gives the presenter wall a registry key of its own: presentation id "42" yields "42" for the
// main wall and "42_presenter" for the other. Without it, the second registration would replace
// the first.
constexpr const char* kPresenterKeySuffix = "_presenter";

}  // namespace

std::shared_ptr<WallManager> WallManager::forShow(core::WallManagerSetup setup, WallEnvironment environment,
                                                  WallHostApiDelegateReal::Shared shared,
                                                  const views::PowerPointViewUtils& views) {
    // environment.slideShow is copied here because environment itself is still needed; it is moved
    // into the manager only in the last statement.
    auto delegate = std::make_shared<WallHostApiDelegateReal>(
        platform::log::Logger("WallHostApiDelegateReal"), models::PresentationId{setup.nativePresentationId},
        std::move(setup.oAuth2), std::move(shared), environment.slideShow);
    if (setup.player) {
        delegate->setPresentationPlayer(std::move(setup.player));
    }
    return std::make_shared<WallManager>(std::move(setup.presentationId), std::move(setup.slideShowView),
                                         std::move(delegate), setup.aspectRatio, setup.wallUrl.string(),
                                         setup.presenterWallEnabled, std::move(environment), views);
}

// The coordinators and the WallView descriptions take hostApiDelegate as a weak pointer, so they
// do not keep it alive.
WallManager::WallManager(std::string presentationId, std::shared_ptr<platform::view::View> slideShowView,
                         std::shared_ptr<webview::WallHostApiDelegate> hostApiDelegate, float wallAspectRatio,
                         std::string wallUrl, bool presenterWallEnabled, WallEnvironment environment,
                         const views::PowerPointViewUtils& views)
    : log_("WallManager"),
      hostApiDelegate_(hostApiDelegate),
      presentationId_(std::move(presentationId)),
      presenterWallEnabled_(presenterWallEnabled),
      slideShowView_(std::move(slideShowView)),
      environment_(std::move(environment)) {
    // With no player key given, the presentation id serves as the player key too.
    mainCoordinator_ = WallWebViewCoordinator::make(presentationId_, std::nullopt, hostApiDelegate,
                                                    webview::WallRole::main, environment_);
    mainCoordinator_->loadUrl(wallUrl);
    // Registered before the hosting view is built, so that its web view takes this coordinator.
    environment_.wallCoordinator.set(presentationId_, mainCoordinator_);
    mainWallHost_ = std::make_unique<WallHostingView>(
        WallView{presentationId_, presentationId_, hostApiDelegate, wallAspectRatio, wallUrl},
        kMainWallIdentifier, environment_);
    mainSink_ = std::make_unique<core::WallCoordinatorPositionSink>(mainCoordinator_);

    // A finder set in the environment takes precedence, and its answer is final: if it returns
    // null, PowerPoint's views are not searched.
    presenterMirrorView_ = environment_.findPresenterMirrorView ? environment_.findPresenterMirrorView()
                                                                : views.findPresenterMirrorView();
    // The mirror view alone decides whether the presenter wall is built and loaded.
    // presenterWallEnabled_ decides whether showPresenterWall() attaches it, and which message is
    // logged when there is no mirror view.
    if (presenterMirrorView_) {
        std::string key = presentationId_;
        key.append(kPresenterKeySuffix);
        // The two keys differ on purpose: the suffixed one identifies this wall in the registry,
        // while the plain presentation id finds the player, so both walls follow and steer the
        // same show.
        presenterCoordinator_ = WallWebViewCoordinator::make(key, presentationId_, hostApiDelegate,
                                                             webview::WallRole::presenter, environment_);
        presenterCoordinator_->loadUrl(wallUrl);
        // As with the main wall, registration must come before the hosting view. Otherwise the
        // view would find nothing under the key and create and load a second coordinator, with the
        // main role.
        environment_.wallCoordinator.set(key, presenterCoordinator_);
        presenterWallHost_ = std::make_unique<WallHostingView>(
            WallView{key, presentationId_, hostApiDelegate, wallAspectRatio, wallUrl},
            kPresenterWallIdentifier, environment_);
        presenterSink_ = std::make_unique<core::WallCoordinatorPositionSink>(presenterCoordinator_);
        log_.info("Created presenter wall for mirror view");
    } else if (presenterWallEnabled_) {
        log_.info("No presenter mirror view found, skipping presenter wall");
    } else {
        log_.info("Presenter wall disabled by feature flag");
    }
}

core::WallPositionSink& WallManager::mainWall() {
    return *mainSink_;
}

// Null when no mirror view was found at construction; callers must check. The sink stays owned by
// the manager.
core::WallPositionSink* WallManager::presenterWall() {
    return presenterSink_.get();
}

void WallManager::attach(const std::shared_ptr<platform::view::View>& host,
                         const std::shared_ptr<platform::view::View>& target) {
    // A wall that already has a parent is left alone, so showing it twice does not attach it or
    // add its constraints a second time.
    if (host->superview() != nullptr) {
        return;
    }
    const platform::view::View* hosted = host.get();
    const platform::view::View* over = target.get();
    // The tree's hosting: a toolkit backend draws the wall inside the target's widget, edge to edge.
    platform::view::ViewHosting().attach(
        host, target,
        {
            {hosted, Attribute::top, Relation::equal, over, Attribute::top, 0},
            {hosted, Attribute::bottom, Relation::equal, over, Attribute::bottom, 0},
            {hosted, Attribute::left, Relation::equal, over, Attribute::left, 0},
            {hosted, Attribute::right, Relation::equal, over, Attribute::right, 0},
        });
}

void WallManager::showMainWall() {
    attach(mainWallHost_->view(), slideShowView_);
}

void WallManager::showPresenterWall() {
    if (presenterWallHost_ && presenterMirrorView_ && presenterWallEnabled_) {
        attach(presenterWallHost_->view(), presenterMirrorView_);
    }
}

void WallManager::hideMainWall() {
    platform::view::ViewHosting().detach(mainWallHost_->view());
    // Only the main wall hands the keyboard back; hiding the presenter wall leaves the focus as it
    // is.
    focusSlideShowView();
}

void WallManager::hidePresenterWall() {
    if (presenterWallHost_) {
        platform::view::ViewHosting().detach(presenterWallHost_->view());
    }
}

void WallManager::focusSlideShowView() {
    // False for a view in no window: then there is no keyboard to give back.
    slideShowView_->become_first_responder();
}

// May be called again: the keys are gone from the registry by then, so nothing more is disposed
// here. The hosting views still hold their coordinators and dispose them once more when destroyed,
// so dispose() has to accept a repeated call.
void WallManager::cleanup() {
    hideMainWall();
    hidePresenterWall();
    // Must be built exactly as in the constructor, or the presenter coordinator would not be
    // found.
    std::string presenterKey = presentationId_;
    presenterKey.append(kPresenterKeySuffix);
    for (const std::string* key : {&presentationId_, &presenterKey}) {
        // An unknown key gives null, which is the normal case for the presenter key when no
        // presenter wall was built.
        if (auto coordinator = environment_.wallCoordinator.remove(*key)) {
            coordinator->dispose();
        }
    }
    std::string message = "WallManager: Cleaned up coordinators for presentation ";
    log_.info(message.append(presentationId_));
}

}  // namespace tavit::addin::walls
