/*
 * Follows one running slide show and keeps the walls and the presenter's control bar in step with
 * it. Slide changes and timeline moves update a shared pair, the current slide and its step, which
 * postPosition() sends to the walls. Slide type and feature flags decide what is visible, and both
 * slide changes and flag changes lead to invalidateWallVisibility(). The control bar is set up in
 * a coroutine that may wait for images, so it checks the state again before it installs anything.
 * Observers and control bar callbacks hold the player weakly, and dispose() stops further updates
 * and takes the views down.
 */
#include "tavit/addin/core/PresentationPlayer.h"

#include <utility>

#include "tavit/async/Spawn.h"
#include "tavit/async/WhenAll.h"
#include "tavit/system/Uuid.h"

namespace tavit::addin::core {

namespace {

constexpr const char* kFeatureFlagsDidChange = "featureFlagsDidChange";
constexpr const char* kStandardSlideType = "Standard";

// A slide without a type does not count as Standard, so it is treated as one that shows the wall.
bool isStandard(const models::HostSlide& slide) {
    return slide.type && *slide.type == kStandardSlideType;
}

// Absent fields are printed as a bare nil while present ones are quoted, so a missing title can be
// told from an empty one in the log. The timeline is reduced to its length, for example "timeline:
// 3 items".
std::string describe(const models::HostSlide& slide) {
    std::string text = "HostSlide(id: \"";
    text += slide.id;
    text += "\", type: ";
    text += slide.type ? "\"" + *slide.type + "\"" : std::string("nil");
    text += ", title: ";
    text += slide.title ? "\"" + *slide.title + "\"" : std::string("nil");
    text += ", pollUuid: ";
    text += slide.pollUuid ? "\"" + *slide.pollUuid + "\"" : std::string("nil");
    text += ", pollQuestionUuid: ";
    text += slide.pollQuestionUuid ? "\"" + *slide.pollQuestionUuid + "\"" : std::string("nil");
    text += ", keepPollActive: ";
    text += slide.keepPollActive ? (*slide.keepPollActive ? "true" : "false") : "nil";
    text += ", timeline: ";
    if (slide.timeline) {
        text += std::to_string(slide.timeline->size());
        text += " items";
    } else {
        text += "nil";
    }
    text += ")";
    return text;
}

// The pointer is taken by value, so the coroutine frame keeps the cache alive until the answer
// arrives.
platform::async::Task<bool> presenterImagesCached(std::shared_ptr<imagescache::ImagesCacheInterface> cache) {
    co_return co_await cache->arePresenterViewImagesCached();
}

platform::async::Task<void> refreshImages(std::shared_ptr<imagescache::ImagesCacheInterface> cache) {
    co_await cache->updateCache();
}

// A new random UUID in its upper-case text form, as the telemetry of a show names it.
std::string upperCaseUuid() {
    std::string text = platform::system::RandomUuidText();
    for (char& c : text) {
        // The only letters in a UUID's text are the hex digits a to f; digits and hyphens pass
        // through unchanged.
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

}  // namespace

// Width over height: a slide of 960 by 540 gives about 1.78. The height must not be zero.
float wallAspectRatio(float slideWidth, float slideHeight) {
    return slideWidth / slideHeight;
}

// The player has to be owned by a shared_ptr from the start: the flag observer and the control bar
// callbacks use weak_from_this(), which would give an expired pointer for an object held in any
// other way.
std::shared_ptr<PresentationPlayer> PresentationPlayer::make(Configuration configuration, Required required,
                                                             Optional optional) {
    return std::shared_ptr<PresentationPlayer>(
        new PresentationPlayer(std::move(configuration), std::move(required), std::move(optional)));
}

std::shared_ptr<PresentationPlayer> PresentationPlayer::make(Configuration configuration, Required required) {
    return make(std::move(configuration), std::move(required), Optional{});
}

// Only stores what it is given and makes the session id. Nothing is observed or shown yet, and the
// slide behind currentSlideId_ is not looked up until updateCurrentSlide() runs.
PresentationPlayer::PresentationPlayer(Configuration configuration, Required required, Optional optional)
    : log_(std::move(optional.log)),
      required_(std::move(required)),
      featureFlags_(std::move(optional.featureFlags)),
      imagesCache_(std::move(optional.imagesCache)),
      controlBarHost_(std::move(optional.controlBarHost)),
      presentationFullName_(std::move(configuration.presentationFullName)),
      presentationId_(configuration.presentationId),
      slideShowWindow_(std::move(configuration.slideShowWindow)),
      slideShowView_(std::move(configuration.slideShowView)),
      presenterView_(std::move(configuration.presenterView)),
      slideshowSessionId_(upperCaseUuid()),
      activePresentation_(std::move(configuration.activePresentation)),
      wallManager_(std::move(configuration.wallManager)),
      currentSlideId_(configuration.currentSlideId) {}

// Without a flag source, or with one that has no lookup function, every flag reads as off.
bool PresentationPlayer::isFlagOn(const char* name) const {
    return featureFlags_ && featureFlags_->isFeatureFlagOn && featureFlags_->isFeatureFlagOn(name);
}

// Sends the slide id and step as they stand now, so callers must update both first. The main wall
// is always addressed, while the presenter wall may be null and is then left out.
void PresentationPlayer::postPosition() {
    if (!currentSlide_) {
        return;
    }
    wallManager_->mainWall().postNavigatedOnTimeline(currentSlide_->id, currentSlideStep_);
    if (WallPositionSink* presenter = wallManager_->presenterWall()) {
        presenter->postNavigatedOnTimeline(currentSlide_->id, currentSlideStep_);
    }
}

void PresentationPlayer::moveTimeline(const std::string& trigger, std::int64_t step) {
    // At step 0 there is nothing earlier on this slide. Returning here comes before the control
    // bar sync and the post, so the walls hear nothing of the key press.
    if (currentSlideStep_ == 0 && trigger == "previous") {
        log_.debug("Ignoring previous step");
        return;
    }
    if (!currentSlide_) {
        return;
    }
    if (controlBarCoordinator_) {
        controlBarCoordinator_->syncWallControlState();
    }
    // Only a slide that has a timeline and is not Standard counts steps: at step 2, a move of 1
    // gives 3 and a move of -1 gives 1. On other slides the step stays as it was, and the position
    // is still posted below.
    if (currentSlide_->timeline && !isStandard(*currentSlide_)) {
        currentSlideStep_ += step;
        std::string message = "Timeline steps count ";
        message += std::to_string(currentSlide_->timeline->size());
        message += ", current step ";
        message += std::to_string(currentSlideStep_);
        log_.debug(message);
    }
    std::string message = "PresentationPlayer: moveTimeline to slide ";
    message += currentSlide_->id;
    message += " for presentation ";
    message += presentationFullName_;
    log_.info(message);
    postPosition();
}

void PresentationPlayer::onSlideShowNextSlide(std::int32_t slideId, std::int32_t slideIndex,
                                              std::int32_t lastSlideViewedIndex) {
    // Kept even if no slide matches, so that a later invalidateWallVisibility() can name the
    // missing id in its error.
    currentSlideId_ = slideId;
    updateCurrentSlide(slideId);
    if (!currentSlide_) {
        return;
    }
    if (controlBarCoordinator_) {
        controlBarCoordinator_->syncWallControlState();
    }
    if (currentSlide_->timeline) {
        // The direction of travel decides the starting step. Going from index 3 to 4 starts at
        // step 0; going back from 5 to 4 on a slide with four timeline items starts at step 3.
        // Equal indexes leave the step alone.
        if (lastSlideViewedIndex < slideIndex) {
            currentSlideStep_ = 0;
        } else if (lastSlideViewedIndex > slideIndex) {
            // Entered backwards: the last step. An empty timeline gives -1, which the pages read as "before
            // the first step".
            currentSlideStep_ = static_cast<std::int64_t>(currentSlide_->timeline->size()) - 1;
        }
    }
    postPosition();
    invalidateWallVisibility();
}

void PresentationPlayer::updateCurrentSlide(std::int32_t slideId) {
    // Cleared before the search, so an unknown id leaves no current slide instead of the previous
    // one. Callers test currentSlide_ for this.
    currentSlide_.reset();
    for (const models::HostSlide& slide : activePresentation_.slides) {
        // An id that holds no PowerPoint slide number compares as -1, so it does not match a slide
        // id of zero or more. The first match is copied and ends the search.
        if (models::powerPointSlideId(slide.id).value_or(-1) == slideId) {
            currentSlide_ = slide;
            return;
        }
    }
}

void PresentationPlayer::invalidateWallVisibility() {
    if (!currentSlide_) {
        std::string message = "Unable to invalidate Wall visibility: Slide with ID ";
        message += std::to_string(currentSlideId_);
        message += " not found.";
        log_.error(message);
        return;
    }
    log_.debug("Found slide: " + describe(*currentSlide_));
    const bool presenterWall = isFlagOn(kWallInPresenterViewFlag);
    // The manager has to learn the flag's state first, because showPresenterWall() further down is
    // called without looking at the flag again.
    wallManager_->setPresenterWallEnabled(presenterWall);
    if (!presenterWall) {
        wallManager_->hidePresenterWall();
    }
    // A Standard slide has no wall over it: both walls are hidden and focus goes back to the slide
    // show view.
    if (isStandard(*currentSlide_)) {
        wallManager_->hideMainWall();
        wallManager_->focusSlideShowView();
        wallManager_->hidePresenterWall();
    } else {
        wallManager_->showMainWall();
        wallManager_->showPresenterWall();
    }
    if (controlBarCoordinator_) {
        controlBarCoordinator_->updateForSlideType(currentSlide_->type);
    }
}

void PresentationPlayer::observeFeatureFlagChanges() {
    if (!featureFlags_ || featureFlags_->userFeatures == nullptr) {
        return;
    }
    // The callback captures the executor and scope directly instead of reaching them through the
    // player, so it never touches the player on the notifying thread. Both must outlive the
    // observer.
    std::weak_ptr<PresentationPlayer> weak = weak_from_this();
    platform::async::Executor* main = &required_.main;
    platform::async::AsyncScope* scope = &required_.scope;
    // The notification may come on any thread: the block only starts a main-actor task.
    notificationObservers_.push_back(featureFlags_->notifications.add_observer(
        kFeatureFlagsDidChange, featureFlags_->userFeatures,
        [weak, main, scope](const platform::notifications::Notification&) {
            scope->spawn(*main, featureFlagsChanged(weak));
        }));
}

platform::async::Task<void> PresentationPlayer::featureFlagsChanged(
    std::weak_ptr<PresentationPlayer> player) {
    // The weak pointer is resolved only when the task runs, so a player that has gone by then
    // makes this a no-op. The strong pointer lives in the coroutine frame and keeps the player
    // alive across the await.
    if (auto strong = player.lock()) {
        co_await strong->handleFeatureFlagsDidChange();
    }
}

platform::async::Task<void> PresentationPlayer::handleFeatureFlagsDidChange() {
    log_.info("Feature flags changed during slideshow, refreshing presenter features.");
    // The order matters: refreshPresenterFeatures() shows the presenter wall whatever the slide
    // type is, and invalidateWallVisibility() then hides it again on a Standard slide.
    co_await refreshPresenterFeatures();
    invalidateWallVisibility();
}

platform::async::Task<void> PresentationPlayer::refreshPresenterFeatures() {
    const bool presenterWall = isFlagOn(kWallInPresenterViewFlag);
    wallManager_->setPresenterWallEnabled(presenterWall);
    if (presenterWall) {
        wallManager_->showPresenterWall();
    } else {
        wallManager_->hidePresenterWall();
    }
    if (!presenterView_) {
        co_return;
    }
    if (isFlagOn(kPresenterControlBarFlag)) {
        co_await setUpControlBar();
        co_return;
    }
    // With the flag off only the view is removed. The coordinator is kept, so turning the flag on
    // again reinstalls the same one and does not start another data fetch.
    if (controlBarCoordinator_) {
        controlBarCoordinator_->trackHidden();
    }
    if (controlBarHost_) {
        controlBarHost_->removeView();
    }
}

platform::async::Task<void> PresentationPlayer::setUpControlBar() {
    if (!presenterView_) {
        co_return;
    }
    if (imagesCache_) {
        // Held here: the cache may be handed elsewhere while this waits.
        const std::shared_ptr<imagescache::ImagesCacheInterface> cache = imagesCache_;
        const bool cached = co_await presenterImagesCached(cache);
        if (!cached)
            co_await refreshImages(cache);
    }
    // The cache may have kept us waiting: the show may have ended or the flag gone off meanwhile.
    if (isDisposed_ || !isFlagOn(kPresenterControlBarFlag) || !controlBarHost_) {
        co_return;
    }
    // Tells a coordinator made in this call from one kept from an earlier setup; only a new one
    // needs its data fetched.
    bool made = false;
    if (!controlBarCoordinator_) {
        // The player owns the coordinator, so a strong pointer in these callbacks could form a
        // cycle that keeps both alive. Each callback locks the player when called and does
        // nothing, or gives no slide, once it is gone.
        std::weak_ptr<PresentationPlayer> weak = weak_from_this();
        ControlBarSetup setup{.presentationFullName = presentationFullName_,
                              .presentationId = presentationId_,
                              .slideshowId = slideshowSessionId_,
                              .eventUuid = activePresentation_.eventUuid,
                              .wallManager = wallManager_};
        setup.currentSlide = [weak]() -> std::optional<models::HostSlide> {
            auto player = weak.lock();
            return player ? player->currentSlide_ : std::nullopt;
        };
        setup.next = [weak] {
            auto player = weak.lock();
            if (player && player->slideShowWindow_) {
                player->required_.navigateSlideShowNext(*player->slideShowWindow_);
            }
        };
        setup.previous = [weak] {
            auto player = weak.lock();
            if (player && player->slideShowWindow_) {
                player->required_.navigateSlideShowPrevious(*player->slideShowWindow_);
            }
        };
        controlBarCoordinator_ = controlBarHost_->makeCoordinator(std::move(setup));
        made = true;
    }
    // Fails when the host gave no coordinator or the presenter view went away during the wait. The
    // failure can only be tracked if there is a coordinator to report it.
    if (!installControlBarView()) {
        if (controlBarCoordinator_) {
            controlBarCoordinator_->trackInitializationFailure("presenter-view-unavailable");
        }
        co_return;
    }
    controlBarCoordinator_->trackInitialized();
    if (currentSlide_) {
        controlBarCoordinator_->updateForSlideType(currentSlide_->type);
    }
    if (made) {
        // Spawned instead of awaited, so the installed bar does not wait for polls and event
        // settings.
        required_.scope.spawn(required_.main, fetchControlBarData(weak_from_this()));
    }
}

platform::async::Task<void> PresentationPlayer::fetchControlBarData(
    std::weak_ptr<PresentationPlayer> player) {
    // The coordinator is held for the length of the fetches but the player is not, so a show that
    // ends meanwhile can release its player.
    std::shared_ptr<ControlBarCoordinator> coordinator;
    if (auto strong = player.lock()) {
        coordinator = strong->controlBarCoordinator_;
    }
    if (!coordinator) {
        co_return;
    }
    std::vector<platform::async::Task<void>> fetches;
    fetches.push_back(coordinator->fetchPolls());
    fetches.push_back(coordinator->fetchEventSettings());
    co_await platform::async::when_all(std::move(fetches));
    // The poll data may change the bar's mode.
    if (auto strong = player.lock(); strong && strong->currentSlide_ && strong->controlBarCoordinator_) {
        strong->controlBarCoordinator_->updateForSlideType(strong->currentSlide_->type);
    }
}

// Returns false and changes nothing unless the coordinator, presenter view and host are all
// present.
bool PresentationPlayer::installControlBarView() {
    if (!controlBarCoordinator_ || !presenterView_ || !controlBarHost_) {
        return false;
    }
    controlBarHost_->installView(controlBarCoordinator_, presenterView_);
    return true;
}

void PresentationPlayer::dispose() {
    // Set before anything is torn down: a setUpControlBar() still waiting for images sees it on
    // resuming and stops instead of installing a view in an ended show.
    isDisposed_ = true;
    // Dropping the observers first keeps a flag change from starting another refresh during the
    // teardown below.
    notificationObservers_.clear();
    if (controlBarHost_) {
        controlBarHost_->removeView();
    }
    wallManager_->cleanup();
}

}  // namespace tavit::addin::core
