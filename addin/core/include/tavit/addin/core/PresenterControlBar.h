// What a slide show's player asks of the presenter control bar: its coordinator (state, telemetry and the
// poll and event-settings fetches) and the host that makes the coordinator and puts the bar's view into the
// presenter view. The control bar's own module is the real one; tests use fakes.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gsl/pointers>

#include "tavit/addin/core/PresentationWalls.h"
#include "tavit/addin/models/HostSlide.h"
#include "tavit/async/Task.h"
#include "tavit/view/View.h"

namespace tavit::addin::core {

class ControlBarCoordinator {
  public:
    virtual ~ControlBarCoordinator() = default;

    virtual void syncWallControlState() = 0;
    virtual void updateForSlideType(const std::optional<std::string>& type) = 0;
    virtual platform::async::Task<void> fetchPolls() = 0;
    virtual platform::async::Task<void> fetchEventSettings() = 0;

    // The bar's telemetry.
    virtual void trackInitialized() = 0;
    virtual void trackInitializationFailure(const std::string& reason) = 0;
    virtual void trackHidden() = 0;

    // What the main wall's page reports to the bar. A bar that does not follow the wall ignores them.
    // A question the page added is new for the bar's badge.
    virtual void handleQuestionAdded(std::int64_t questionId) { (void)questionId; }
    // Drops the question from the model's new questions, through the published model so that the bar
    // redraws; an id that is not there changes nothing.
    virtual void removeNewQuestion(std::int64_t questionId) { (void)questionId; }
    virtual void applyControlBarState(bool questionHighlighted, bool pollLocked, bool pollResultsVisible) {
        (void)questionHighlighted;
        (void)pollLocked;
        (void)pollResultsVisible;
    }
};

// What a new coordinator is made from. The callbacks hold the player weakly and do nothing once it is gone.
struct ControlBarSetup {
    std::string presentationFullName = {};
    std::uint64_t presentationId = 0;
    // The telemetry's slideshowId and eventUuid.
    std::string slideshowId = {};
    std::optional<std::string> eventUuid = {};
    // The show's walls, to which the bar posts its commands.
    gsl::not_null<std::shared_ptr<PresentationWalls>> wallManager;
    // Empty: no slide is known, and the bar does not move the show.
    std::function<std::optional<models::HostSlide>()> currentSlide = {};
    std::function<void()> next = {};
    std::function<void()> previous = {};
};

class ControlBarHost {
  public:
    virtual ~ControlBarHost() = default;

    virtual std::shared_ptr<ControlBarCoordinator> makeCoordinator(ControlBarSetup setup) = 0;
    // Binds a new control-bar view to `coordinator` as the root of the bar's hosting view (made on first
    // use) and, when that is not in a superview, adds it to `presenterView`, centred vertically on its
    // trailing edge.
    virtual void installView(const std::shared_ptr<ControlBarCoordinator>& coordinator,
                             const std::shared_ptr<platform::view::View>& presenterView) = 0;
    // Detaches the hosting view from its superview, when it has one.
    virtual void removeView() = 0;
};

}  // namespace tavit::addin::core
