// The player of one running slide show of a service presentation: it keeps the show's position as the
// wall pages understand it (the slide on screen and the step inside its timeline), tells every wall of
// each move, shows the walls on interactive slides only, and sets the presenter control bar up and
// follows the account's feature flags while the show runs.
//
// Main thread only. Made by the controller at slide-show begin and kept in its players map; shared so
// that the callbacks and tasks it hands out can hold it weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/core/PresentationWalls.h"
#include "tavit/addin/core/PresenterControlBar.h"
#include "tavit/addin/core/RequiredFunction.h"
#include "tavit/addin/core/SlideShowWindowReference.h"
#include "tavit/addin/imagescache/ImagesCacheInterface.h"
#include "tavit/addin/models/HostPresentation.h"
#include "tavit/addin/models/HostSlide.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/log/Logger.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/view/View.h"

namespace tavit::addin::core {

inline constexpr const char* kPresenterControlBarFlag = "2025-11:presenter-control-bar-in-ppi-mac";
inline constexpr const char* kWallInPresenterViewFlag = "2025-11:wall-in-presenter-view-in-ppi-mac";

// The wall's aspect ratio of a slide of `width` × `height` points, as 32-bit floating point.
float wallAspectRatio(float slideWidth, float slideHeight);

class PresentationPlayer : public std::enable_shared_from_this<PresentationPlayer> {
  public:
    using ViewPtr = std::shared_ptr<platform::view::View>;

    // What every player needs.
    struct Required {
        platform::async::Executor& main;
        // Owns the player's unstructured main-actor tasks.
        platform::async::AsyncScope& scope;
        // Steps the show through its window, as a click in the show would.
        RequiredFunction<void(const SlideShowWindowReference&)> navigateSlideShowNext;
        RequiredFunction<void(const SlideShowWindowReference&)> navigateSlideShowPrevious;
    };

    // The account's feature flags: whether one is on, and where the user feature service (the sender)
    // announces "featureFlagsDidChange".
    struct FeatureFlags {
        std::function<bool(const std::string&)> isFeatureFlagOn;
        platform::notifications::NotificationCenter& notifications;
        const void* userFeatures;
    };

    // What a player may go without.
    struct Optional {
        platform::log::Logger log{"PresentationPlayer"};
        // None: every flag is off and no change is observed.
        std::optional<FeatureFlags> featureFlags;
        // The controller's images cache, whose presenter-view pictures the bar shows; none: the bar is laid
        // out without refreshing them.
        std::shared_ptr<imagescache::ImagesCacheInterface> imagesCache;
        // The control bar; none, no bar.
        std::shared_ptr<ControlBarHost> controlBarHost;
    };

    struct Configuration {
        std::string presentationFullName;
        std::uint64_t presentationId = 0;
        std::shared_ptr<SlideShowWindowReference> slideShowWindow;
        ViewPtr slideShowView;
        ViewPtr presenterView;
        models::HostPresentation activePresentation;
        std::shared_ptr<PresentationWalls> wallManager;
        std::int32_t currentSlideId = 0;
    };

    static std::shared_ptr<PresentationPlayer> make(Configuration configuration, Required required,
                                                    Optional optional);
    static std::shared_ptr<PresentationPlayer> make(Configuration configuration, Required required);
    PresentationPlayer(const PresentationPlayer&) = delete;
    PresentationPlayer& operator=(const PresentationPlayer&) = delete;

    void updateCurrentSlide(std::int32_t slideId);
    void invalidateWallVisibility();
    void observeFeatureFlagChanges();
    // Awaited with the player held.
    platform::async::Task<void> setUpControlBar();
    bool installControlBarView();
    // "next" with +1, "previous" with -1.
    void moveTimeline(const std::string& trigger, std::int64_t step);
    void onSlideShowNextSlide(std::int32_t slideId, std::int32_t slideIndex,
                              std::int32_t lastSlideViewedIndex);
    platform::async::Task<void> handleFeatureFlagsDidChange();
    platform::async::Task<void> refreshPresenterFeatures();
    void dispose();

    const std::string& presentationFullName() const { return presentationFullName_; }
    std::uint64_t presentationId() const { return presentationId_; }
    const std::shared_ptr<SlideShowWindowReference>& slideShowWindow() const { return slideShowWindow_; }
    const ViewPtr& slideShowView() const { return slideShowView_; }
    const ViewPtr& presenterView() const { return presenterView_; }
    const std::shared_ptr<ControlBarCoordinator>& controlBarCoordinator() const {
        return controlBarCoordinator_;
    }
    const std::string& slideshowSessionId() const { return slideshowSessionId_; }
    bool isDisposed() const { return isDisposed_; }
    const models::HostPresentation& activePresentation() const { return activePresentation_; }
    PresentationWalls& wallManager() const { return *wallManager_; }
    const std::optional<models::HostSlide>& currentSlide() const { return currentSlide_; }
    std::int64_t currentSlideStep() const { return currentSlideStep_; }
    std::int32_t currentSlideId() const { return currentSlideId_; }

  private:
    PresentationPlayer(Configuration configuration, Required required, Optional optional);

    bool isFlagOn(const char* name) const;
    void postPosition();
    static platform::async::Task<void> fetchControlBarData(std::weak_ptr<PresentationPlayer> player);
    static platform::async::Task<void> featureFlagsChanged(std::weak_ptr<PresentationPlayer> player);

    platform::log::Logger log_;
    Required required_;
    std::optional<FeatureFlags> featureFlags_;
    std::shared_ptr<imagescache::ImagesCacheInterface> imagesCache_;
    std::shared_ptr<ControlBarHost> controlBarHost_;
    std::string presentationFullName_;
    std::uint64_t presentationId_;
    std::shared_ptr<SlideShowWindowReference> slideShowWindow_;
    ViewPtr slideShowView_;
    ViewPtr presenterView_;
    std::shared_ptr<ControlBarCoordinator> controlBarCoordinator_;
    std::vector<platform::notifications::ObserverToken> notificationObservers_;
    std::string slideshowSessionId_;
    bool isDisposed_ = false;
    models::HostPresentation activePresentation_;
    std::shared_ptr<PresentationWalls> wallManager_;
    std::optional<models::HostSlide> currentSlide_;
    std::int64_t currentSlideStep_ = 0;
    std::int32_t currentSlideId_ = 0;
};

}  // namespace tavit::addin::core
