/*
 * Answers the wall page's host calls by resolving the slide show's player anew on each call that
 * needs it, then reading its position, steering its window or updating its control bar. The player
 * comes from a stored function, so a player that has gone away looks the same as one never bound:
 * queries return nothing and steering does nothing. Token and update calls end in the shared base
 * class, and device authorization goes through its auth service.
 */
#include "tavit/addin/walls/WallHostApiDelegateReal.h"

#include <utility>

#include "tavit/addin/bridges/ComWrapper.h"
#include "tavit/addin/webview/HostApiError.h"

namespace tavit::addin::walls {

template <class T>
using Task = platform::async::Task<T>;

// The base class takes shared.controller first; getPresentationTag is a separate member of shared,
// so moving it afterwards is still valid.
WallHostApiDelegateReal::WallHostApiDelegateReal(
    platform::log::Logger log, models::PresentationId presentation,
    std::shared_ptr<services::TavitForMacOAuth2Client> authService, Shared shared,
    SlideShowCommands slideShow)
    : SharedHostApiDelegateReal(std::move(authService), std::move(shared.controller)),
      log_(std::move(log)),
      presentation_(presentation),
      getPresentationTag_(std::move(shared.getPresentationTag)),
      slideShow_(std::move(slideShow)) {}

void WallHostApiDelegateReal::setPresentationPlayer(std::weak_ptr<core::PresentationPlayer> player) {
    // Only the weak pointer is captured and it is locked on each call, so this delegate never
    // prolongs the player's life between calls.
    presentationPlayer_ = [player = std::move(player)] { return player.lock(); };
}

// The function's captures decide the lifetime here: a strong pointer inside it would keep the
// player alive as long as this delegate keeps the function.
void WallHostApiDelegateReal::setPresentationPlayer(
    std::function<std::shared_ptr<core::PresentationPlayer>()> player) {
    presentationPlayer_ = std::move(player);
}

std::shared_ptr<core::PresentationPlayer> WallHostApiDelegateReal::boundPlayer() const {
    // Calling an empty std::function would throw, hence the test. Callers keep the result in a
    // local, so the player stays alive while they use it.
    return presentationPlayer_ ? presentationPlayer_() : nullptr;
}

Task<std::optional<models::AddinUpdateState>> WallHostApiDelegateReal::getAddinUpdateState() {
    co_return co_await SharedHostApiDelegateReal::getAddinUpdateState();
}

Task<std::optional<models::HostPresentation>> WallHostApiDelegateReal::getPresentation() {
    const auto player = boundPlayer();
    if (!player) {
        co_return std::nullopt;
    }
    co_return player->activePresentation();
}

Task<std::optional<webview::PresentationPosition>> WallHostApiDelegateReal::getPresentationPosition() {
    const auto player = boundPlayer();
    if (!player) {
        log_.warning(
            "Unable to get the presentation position: The PresentationPlayer is not bound to the Wall Host "
            "API.");
        co_return std::nullopt;
    }
    // Having no current slide is an ordinary answer and is not logged, unlike the unbound player
    // above.
    if (!player->currentSlide()) {
        co_return std::nullopt;
    }
    co_return webview::PresentationPosition{player->currentSlide()->id, player->currentSlideStep()};
}

Task<WallHostApiDelegateReal::Tags> WallHostApiDelegateReal::getPresentationTags(
    std::vector<std::string> names) {
    // Uses the presentation id given at construction, not the player, so tags can be read with no
    // show bound.
    co_return readPresentationTags(presentation_.presentationId, names, getPresentationTag_);
}

Task<std::optional<std::string>> WallHostApiDelegateReal::getRefreshToken(
    webview::HostApiArgs::GetRefreshToken args) {
    co_return co_await SharedHostApiDelegateReal::getRefreshToken(std::move(args));
}

void WallHostApiDelegateReal::markPollTimerExpired() {
    // An expired poll timer takes the same path as a request for the next step, including doing
    // nothing when there is no slide-show window.
    navigateTimelineNext();
}

void WallHostApiDelegateReal::navigateTimelineNext() {
    const auto player = boundPlayer();
    // A player can exist without a window, so both are checked before the window is dereferenced.
    if (player && player->slideShowWindow()) {
        slideShow_.navigateNext(*player->slideShowWindow());
    }
}

Task<void> WallHostApiDelegateReal::questionAdded(webview::HostApiArgs::QuestionAdded args) {
    const auto player = boundPlayer();
    if (player && player->controlBarCoordinator()) {
        player->controlBarCoordinator()->handleQuestionAdded(args.questionId);
    }
    // This keeps the function a coroutine: with no co_ keyword in the body, it would be a plain
    // function that returns no Task.
    co_return;
}

Task<void> WallHostApiDelegateReal::questionRemoved(webview::HostApiArgs::QuestionRemoved args) {
    const auto player = boundPlayer();
    if (player && player->controlBarCoordinator()) {
        player->controlBarCoordinator()->removeNewQuestion(args.questionId);
    }
    co_return;
}

Task<void> WallHostApiDelegateReal::requestAddinUpdate() {
    // The update may restart PowerPoint: the show ends first, as the presenter would end it.
    if (const auto player = boundPlayer(); player && player->slideShowWindow()) {
        slideShow_.exitSlideShow(*player->slideShowWindow());
    }
    co_await SharedHostApiDelegateReal::requestAddinUpdate();
}

Task<webview::StartDeviceAuthorizationResponse> WallHostApiDelegateReal::startDeviceAuthorization(
    webview::HostApiArgs::StartDeviceAuthorization args) {
    const oauth2::DeviceAuthorization authorization =
        co_await authService()->startAuthorization(args.isSignup);
    // The complete URL is optional in the authorization but is turned into a string for the page,
    // so a missing one fails the call here, before it could be dereferenced.
    if (!authorization.verificationUrlComplete) {
        throw webview::HostApiError::runtimeError("Verification URI complete is missing.");
    }
    co_return webview::StartDeviceAuthorizationResponse{authorization.userCode, authorization.expiresIn,
                                                        authorization.verificationUrlComplete->string()};
}

Task<void> WallHostApiDelegateReal::syncControlBarState(webview::HostApiArgs::ControlBarState args) {
    const auto player = boundPlayer();
    if (!player) {
        log_.warning(
            "Unable to sync control bar state: The PresentationPlayer is not bound to the Wall Host API.");
        co_return;
    }
    // A player without a control bar drops the state silently; only a missing player is logged.
    if (const auto& coordinator = player->controlBarCoordinator()) {
        coordinator->applyControlBarState(args.isQuestionHighlighted, args.isPollLocked,
                                          args.isPollResultsVisible);
    }
}

}  // namespace tavit::addin::walls
