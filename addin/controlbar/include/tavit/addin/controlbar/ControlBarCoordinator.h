// The control bar's logic for one slide show: it sets the bar's model from the current slide's type, the
// event's polls and its settings, turns the presenter's clicks into commands to the wall pages, shows or
// hides the walls with the overlays, and applies what the wall page reports back. The model changes only
// from the slide and from the page's reports, never from a command the bar sent.
//
// Main thread only. Made by the presentation player through ControlBarHost; shared, so that the fetches
// can hold it weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gsl/pointers>

#include "tavit/addin/controlbar/ControlBarModel.h"
#include "tavit/addin/controlbar/ControlBarTelemetry.h"
#include "tavit/addin/core/PresentationWalls.h"
#include "tavit/addin/core/PresenterControlBar.h"
#include "tavit/addin/core/RequiredFunction.h"
#include "tavit/addin/models/Poll.h"
#include "tavit/addin/models/TavitEvent.h"
#include "tavit/async/Task.h"
#include "tavit/log/LogHandler.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::controlbar {

// A presentation's context as the bar reads it: the polls and the settings of the presentation's event,
// fetched from the service; none on any failure.
class ControlBarPresentationContext {
  public:
    virtual ~ControlBarPresentationContext() = default;
    virtual platform::async::Task<std::optional<std::vector<models::Poll>>> fetchAllPolls() = 0;
    virtual platform::async::Task<std::optional<models::TavitEvent>> fetchEventSettings() = 0;
};

// The controller's presentation context manager as the bar reads it.
class ControlBarPresentationContexts {
  public:
    virtual ~ControlBarPresentationContexts() = default;
    // Null when the presentation has no context.
    virtual std::shared_ptr<ControlBarPresentationContext> presentationContext(
        std::uint64_t presentationId) = 0;
};

class ControlBarCoordinator final : public core::ControlBarCoordinator,
                                    public std::enable_shared_from_this<ControlBarCoordinator> {
  public:
    // What the bar's fetches need.
    struct Required {
        // The controller's manager; it answers null while there is none.
        core::RequiredFunction<std::shared_ptr<ControlBarPresentationContexts>()> presentationContextManager;
    };
    // What a test may give in place of the process's own.
    struct Optional {
        // The handler of the coordinator's logger; null: the logging system's.
        std::shared_ptr<platform::log::LogHandler> logHandler;
    };

    static std::shared_ptr<ControlBarCoordinator> make(
        core::ControlBarSetup setup, gsl::not_null<std::shared_ptr<ControlBarTelemetry>> telemetry,
        Required required, Optional optional = {});
    ControlBarCoordinator(const ControlBarCoordinator&) = delete;
    ControlBarCoordinator& operator=(const ControlBarCoordinator&) = delete;

    ControlBarModel& model() { return *model_; }
    const ControlBarModel& model() const { return *model_; }
    ControlBarTelemetry& telemetry() { return *telemetry_; }
    core::PresentationWalls& wallManager() { return *wallManager_; }
    const std::string& presentationFullName() const { return presentationFullName_; }
    std::uint64_t presentationId() const { return presentationId_; }
    const std::map<std::string, models::Poll>& pollsCache() const { return pollsCache_; }

    // Each change of the model, passed on; views that draw from the coordinator redraw on it.
    [[nodiscard]] platform::view::Subscription observe(std::function<void()> onChange);

    void updateForSlideType(const std::optional<std::string>& type) override;
    platform::async::Task<void> fetchPolls() override;
    platform::async::Task<void> fetchEventSettings() override;
    void syncWallControlState() override;
    void applyControlBarState(bool questionHighlighted, bool pollLocked, bool pollResultsVisible) override;
    void handleQuestionAdded(std::int64_t questionId) override;
    void removeNewQuestion(std::int64_t questionId) override;
    void handleToggleQaVisible();
    void handleToggleJoiningVisible();
    void handleTogglePollResults(bool visible);
    void handleMarkQuestionAnswered();
    void handleRestoreLastQuestion();
    void updateWallVisibility(bool shouldShow);

    bool isQuizPoll(const std::optional<std::string>& pollUuid) const;
    bool isSurveyPoll(const std::optional<std::string>& pollUuid) const;
    bool isSingleQuestionPoll(const std::optional<std::string>& pollUuid) const;

    // To the main wall, then to the presenter wall when there is one.
    void postToBothWalls(const core::WallControlMessage& message);
    void postToMainWall(const core::WallControlMessage& message);

    void trackInitialized() override { telemetry_->trackInitialized(); }
    void trackInitializationFailure(const std::string& reason) override {
        telemetry_->trackInitializationFailure(reason);
    }
    void trackHidden() override { telemetry_->trackHidden(); }

  private:
    ControlBarCoordinator(core::ControlBarSetup setup,
                          gsl::not_null<std::shared_ptr<ControlBarTelemetry>> telemetry, Required required,
                          Optional optional);
    std::shared_ptr<ControlBarPresentationContext> context(const char* failure) const;
    static platform::async::Task<void> fetchPollsOf(std::weak_ptr<ControlBarCoordinator> weak);
    static platform::async::Task<void> fetchEventSettingsOf(std::weak_ptr<ControlBarCoordinator> weak);
    const models::Poll* cachedPoll(const std::optional<std::string>& pollUuid) const;

    platform::log::Logger log_;
    std::unique_ptr<ControlBarModel> model_;
    std::string presentationFullName_;
    std::uint64_t presentationId_;
    gsl::not_null<std::shared_ptr<core::PresentationWalls>> wallManager_;
    std::function<std::optional<models::HostSlide>()> getCurrentSlide_;
    std::function<void()> navigateTimelineNext_;
    std::function<void()> navigateTimelinePrevious_;
    gsl::not_null<std::shared_ptr<ControlBarTelemetry>> telemetry_;
    Required required_;
    platform::view::Published<std::uint64_t> changes_{0};
    std::vector<platform::view::Subscription> cancellables_;
    std::map<std::string, models::Poll> pollsCache_;
};

}  // namespace tavit::addin::controlbar
