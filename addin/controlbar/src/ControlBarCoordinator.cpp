/*
 * Turns slide changes, button presses and reported wall state into writes to one ControlBarModel
 * and into control messages for the main and presenter walls. The polls fetch fills a cache that
 * decides how poll slides are treated, and the settings fetch sets whether Q&A is offered. The two
 * visibility toggles write the model first, then track, post to the walls and lastly show or hide
 * them. Views do not watch single properties here: they observe a counter that rises with the
 * model's writes.
 */
#include "tavit/addin/controlbar/ControlBarCoordinator.h"

#include <utility>

namespace tavit::addin::controlbar {

namespace {

constexpr const char* kNoManager = "PresentationContextManager not available";
constexpr const char* kPollsFailed = "Unable to fetch polls";
constexpr const char* kEventFailed = "Unable to fetch event settings";

const char* boolText(bool value) {
    return value ? "true" : "false";
}

platform::log::Logger makeLog(const std::shared_ptr<platform::log::LogHandler>& handler) {
    return handler ? platform::log::Logger("ControlBarCoordinator", handler)
                   : platform::log::Logger("ControlBarCoordinator");
}

}  // namespace

// The fetches rely on weak_from_this, which gives an empty pointer unless a shared_ptr owns the
// object, so instances are made here and handed out already owned.
std::shared_ptr<ControlBarCoordinator> ControlBarCoordinator::make(
    core::ControlBarSetup setup, gsl::not_null<std::shared_ptr<ControlBarTelemetry>> telemetry,
    Required required, Optional optional) {
    return std::shared_ptr<ControlBarCoordinator>(new ControlBarCoordinator(
        std::move(setup), std::move(telemetry), std::move(required), std::move(optional)));
}

// The setup must bring a wall manager, because the posting methods dereference it directly. The
// slide and navigation callbacks may be empty; they are tested before each call.
ControlBarCoordinator::ControlBarCoordinator(core::ControlBarSetup setup,
                                             gsl::not_null<std::shared_ptr<ControlBarTelemetry>> telemetry,
                                             Required required, Optional optional)
    : log_(makeLog(optional.logHandler)),
      model_(std::make_unique<ControlBarModel>()),
      presentationFullName_(std::move(setup.presentationFullName)),
      presentationId_(setup.presentationId),
      wallManager_(std::move(setup.wallManager)),
      getCurrentSlide_(std::move(setup.currentSlide)),
      navigateTimelineNext_(std::move(setup.next)),
      navigateTimelinePrevious_(std::move(setup.previous)),
      telemetry_(std::move(telemetry)),
      required_(std::move(required)) {
    // The model lives as long as the coordinator, which owns the subscription: no weak hold is needed.
    cancellables_.push_back(model_->observe([this] { changes_.set(changes_.get() + 1); }));
}

platform::view::Subscription ControlBarCoordinator::observe(std::function<void()> onChange) {
    // A subscription is called at once with the current value, and this flag swallows that first
    // call so that onChange hears later changes only. It is shared so that copies of the callback
    // agree on it.
    auto primed = std::make_shared<bool>(false);
    return changes_.subscribe([primed, onChange = std::move(onChange)](const std::uint64_t&) {
        if (*primed) {
            onChange();
        }
        *primed = true;
    });
}

// Sets the slide's base mode and which toggles are offered; a missing type counts as "Standard"
// and an unknown one gets the same default treatment. A Q&A slide hides the Q&A toggle and a
// joining slide the joining toggle, since the slide itself already shows that content.
void ControlBarCoordinator::updateForSlideType(const std::optional<std::string>& type) {
    const std::string typeText = type.value_or("Standard");
    log_.info("Updating control bar for slide type: " + typeText);
    ControlBarModel& model = *model_;
    if (typeText == "TavitPoll") {
        std::optional<std::string> pollUuid;
        if (getCurrentSlide_) {
            if (const auto slide = getCurrentSlide_()) {
                pollUuid = slide->pollUuid;
            }
        }
        // Both tests read the cache, so a poll that has not been fetched yet, or a slide without a
        // poll UUID, gets poll mode. A cached quiz, or a cached poll of three questions, gets the
        // default mode instead.
        if (isQuizPoll(pollUuid) || isSurveyPoll(pollUuid)) {
            log_.info("Detected quiz or survey poll (UUID: " + pollUuid.value_or("nil") +
                      ") - using default state");
            model.baseMode.set(ControlBarMode::default_);
        } else {
            model.baseMode.set(ControlBarMode::poll);
        }
        model.showQaToggleButton.set(true);
        model.showJoiningToggle.set(true);
    } else if (typeText == "TavitQA") {
        model.baseMode.set(ControlBarMode::qa);
        model.showQaToggleButton.set(false);
        model.showJoiningToggle.set(true);
        // Questions count as new only while Q&A is not in view, so arriving on its slide empties
        // the set and with it the badge.
        model.newQuestionIds.set({});
    } else if (typeText == "TavitJoining") {
        model.baseMode.set(ControlBarMode::joining);
        model.showQaToggleButton.set(true);
        model.showJoiningToggle.set(false);
    } else {
        model.baseMode.set(ControlBarMode::default_);
        model.showQaToggleButton.set(true);
        model.showJoiningToggle.set(true);
    }
    // Both modes are logged because an open Q&A or joining screen overrides the base: a poll slide
    // with Q&A open logs "poll, effective: qa".
    std::string line = "Control bar mode set to: ";
    line.append(text(model.baseMode.get())).append(", effective: ").append(text(model.effectiveMode()));
    log_.debug(line);
}

// Returns a pointer into the cache, or null for a missing or unknown UUID. A later fetch may
// overwrite the entry, so callers use the pointer at once and do not keep it.
const models::Poll* ControlBarCoordinator::cachedPoll(const std::optional<std::string>& pollUuid) const {
    if (!pollUuid) {
        return nullptr;
    }
    const auto found = pollsCache_.find(*pollUuid);
    return found == pollsCache_.end() ? nullptr : &found->second;
}

bool ControlBarCoordinator::isQuizPoll(const std::optional<std::string>& pollUuid) const {
    const models::Poll* poll = cachedPoll(pollUuid);
    return poll != nullptr && poll->isQuiz;
}

// Quizzes are ruled out first, then the number of questions decides: two or more make a survey,
// and exactly one makes the single-question case below. A cached poll without questions is
// neither.
bool ControlBarCoordinator::isSurveyPoll(const std::optional<std::string>& pollUuid) const {
    const models::Poll* poll = cachedPoll(pollUuid);
    return poll != nullptr && !poll->isQuiz && poll->questions.size() > 1;
}

bool ControlBarCoordinator::isSingleQuestionPoll(const std::optional<std::string>& pollUuid) const {
    const models::Poll* poll = cachedPoll(pollUuid);
    return poll != nullptr && !poll->isQuiz && poll->questions.size() == 1;
}

// Logs which step failed: kNoManager when there is no manager, the caller's message when the
// manager has no context for this presentation. The shared pointer lets a fetch keep the context
// across its wait.
std::shared_ptr<ControlBarPresentationContext> ControlBarCoordinator::context(const char* failure) const {
    std::shared_ptr<ControlBarPresentationContexts> manager = required_.presentationContextManager();
    if (!manager) {
        log_.warning(kNoManager);
        return nullptr;
    }
    auto context = manager->presentationContext(presentationId_);
    if (!context) {
        log_.warning(failure);
    }
    return context;
}

platform::async::Task<void> ControlBarCoordinator::fetchPolls() {
    return fetchPollsOf(weak_from_this());
}

// The weak pointer is taken by value, so the coroutine's frame holds its own copy through the
// suspension without keeping the coordinator alive.
platform::async::Task<void> ControlBarCoordinator::fetchPollsOf(std::weak_ptr<ControlBarCoordinator> weak) {
    std::shared_ptr<ControlBarPresentationContext> context;
    // The strong hold ends with this block, before the co_await; during the wait only the context
    // is held.
    if (auto self = weak.lock()) {
        context = self->context(kPollsFailed);
    }
    if (!context) {
        co_return;
    }
    std::optional<std::vector<models::Poll>> polls = co_await context->fetchAllPolls();
    // The show may have ended while the service answered.
    auto self = weak.lock();
    if (!self) {
        co_return;
    }
    // An absent result means the fetch failed and leaves the cache as it was; an empty list is a
    // valid answer that adds nothing. Fetched polls are merged by UUID, so entries missing from a
    // new answer remain.
    if (!polls) {
        self->log_.warning(kPollsFailed);
        co_return;
    }
    for (models::Poll& poll : *polls) {
        // The key is copied out first because the poll it belongs to is moved into the map by the
        // same call.
        std::string uuid = poll.uuid;
        self->pollsCache_.insert_or_assign(std::move(uuid), std::move(poll));
    }
}

platform::async::Task<void> ControlBarCoordinator::fetchEventSettings() {
    return fetchEventSettingsOf(weak_from_this());
}

// Follows the same pattern as fetchPollsOf: lock briefly for the context, wait without holding the
// coordinator, then lock again before touching the model.
platform::async::Task<void> ControlBarCoordinator::fetchEventSettingsOf(
    std::weak_ptr<ControlBarCoordinator> weak) {
    std::shared_ptr<ControlBarPresentationContext> context;
    if (auto self = weak.lock()) {
        context = self->context(kEventFailed);
    }
    if (!context) {
        co_return;
    }
    std::optional<models::TavitEvent> event = co_await context->fetchEventSettings();
    auto self = weak.lock();
    if (!self) {
        co_return;
    }
    if (!event) {
        self->log_.warning(kEventFailed);
        co_return;
    }
    // Settings that do not mention questions count as enabled. A failed fetch returns before this
    // line, so qaEnabled keeps its earlier value.
    self->model_->qaEnabled.set(event->enable_questions.value_or(true));
}

// The main wall is always addressed, while the presenter wall may be absent and is then skipped.
void ControlBarCoordinator::postToBothWalls(const core::WallControlMessage& message) {
    wallManager_->mainWall().postControlMessage(message);
    if (core::WallPositionSink* presenter = wallManager_->presenterWall()) {
        presenter->postControlMessage(message);
    }
}

void ControlBarCoordinator::postToMainWall(const core::WallControlMessage& message) {
    wallManager_->mainWall().postControlMessage(message);
}

// Closes whichever of the two screens is open and tells both walls. Unlike the toggle handlers it
// tracks no click and leaves the walls' own visibility alone, and a screen already closed causes
// neither a write nor a message.
void ControlBarCoordinator::syncWallControlState() {
    if (model_->qaVisible.get()) {
        model_->qaVisible.set(false);
        postToBothWalls(webview::SetQaVisibleControlMessage{.traceContext = std::nullopt, .visible = false});
    }
    if (model_->joiningVisible.get()) {
        model_->joiningVisible.set(false);
        postToBothWalls(
            webview::SetJoiningScreenVisibleControlMessage{.traceContext = std::nullopt, .visible = false});
    }
}

// Only writes the model and posts nothing back. The results flag is inverted on the way in:
// visible true is stored as pollResultsHidden false.
void ControlBarCoordinator::applyControlBarState(bool questionHighlighted, bool pollLocked,
                                                 bool pollResultsVisible) {
    model_->questionHighlighted.set(questionHighlighted);
    model_->pollLocked.set(pollLocked);
    model_->pollResultsHidden.set(!pollResultsVisible);
}

// A question that arrives while Q&A is in view is not counted as new. Otherwise the set is copied,
// extended and written back, because observers are told by set(); an id that arrives twice counts
// once.
void ControlBarCoordinator::handleQuestionAdded(std::int64_t questionId) {
    if (model_->effectiveMode() == ControlBarMode::qa) {
        return;
    }
    std::set<std::int64_t> ids = model_->newQuestionIds.get();
    ids.insert(questionId);
    model_->newQuestionIds.set(std::move(ids));
}

void ControlBarCoordinator::removeNewQuestion(std::int64_t questionId) {
    std::set<std::int64_t> ids = model_->newQuestionIds.get();
    // An id that was not in the set returns early, so observers get no needless redraw.
    if (ids.erase(questionId) == 0) {
        return;
    }
    model_->newQuestionIds.set(std::move(ids));
}

// Opening Q&A closes the joining flag and clears the new questions, so the badge disappears.
// Closing it touches neither: with joining already false, the effective mode falls back to the
// slide's base mode.
void ControlBarCoordinator::handleToggleQaVisible() {
    const bool old = model_->qaVisible.get();
    const bool now = !old;
    log_.info(std::string("Toggling Q&A visibility: ") + boolText(old) + " -> " + boolText(now));
    model_->qaVisible.set(now);
    if (now) {
        model_->joiningVisible.set(false);
        model_->newQuestionIds.set({});
    }
    telemetry_->trackToggleQa(now);
    postToBothWalls(webview::SetQaVisibleControlMessage{.traceContext = std::nullopt, .visible = now});
    updateWallVisibility(now);
}

void ControlBarCoordinator::handleToggleJoiningVisible() {
    const bool old = model_->joiningVisible.get();
    const bool now = !old;
    log_.info(std::string("Toggling joining visibility: ") + boolText(old) + " -> " + boolText(now));
    model_->joiningVisible.set(now);
    if (now) {
        // Without this the joining screen would stay masked, since effectiveMode tests qaVisible
        // before joiningVisible.
        model_->qaVisible.set(false);
    }
    telemetry_->trackToggleJoining(now);
    postToBothWalls(
        webview::SetJoiningScreenVisibleControlMessage{.traceContext = std::nullopt, .visible = now});
    updateWallVisibility(now);
}

// The click is tracked on both paths, and the model's pollResultsHidden is not written on either;
// applyControlBarState does that.
void ControlBarCoordinator::handleTogglePollResults(bool visible) {
    telemetry_->trackShowResults(visible);
    const std::optional<models::HostSlide> slide =
        getCurrentSlide_ ? getCurrentSlide_() : std::optional<models::HostSlide>();
    // The timeline path needs a cached, non-quiz poll with one question and exactly two steps.
    // Quizzes, surveys, polls not yet in the cache and other timeline lengths get the message to
    // the walls instead.
    if (slide && slide->pollUuid && isSingleQuestionPoll(slide->pollUuid) && slide->timeline &&
        slide->timeline->size() == 2) {
        // Such a slide reveals its results as its second timeline step: the show moves, the page follows.
        const auto& navigate = visible ? navigateTimelineNext_ : navigateTimelinePrevious_;
        // With no callback for this direction the request ends here; it does not fall through to
        // the message.
        if (navigate) {
            navigate();
        }
        return;
    }
    postToBothWalls(
        webview::SetPollResultsVisibleControlMessage{.traceContext = std::nullopt, .visible = visible});
}

// Goes to the main wall alone, as does the restore below, so the presenter wall gets no second
// copy of the command. Neither changes the model.
void ControlBarCoordinator::handleMarkQuestionAnswered() {
    telemetry_->trackClick("btn-mark-answered", std::nullopt);
    postToMainWall(webview::MarkQuestionAnsweredControlMessage{});
}

void ControlBarCoordinator::handleRestoreLastQuestion() {
    telemetry_->trackClick("btn-restore-last-question", std::nullopt);
    postToMainWall(webview::RestoreQuestionControlMessage{});
}

// Showing works on any slide, but hiding is limited to "Standard" slides: on a poll, Q&A or
// joining slide the walls carry the slide's own content and must stay after the overlay closes.
// Without a current slide nothing is changed.
void ControlBarCoordinator::updateWallVisibility(bool shouldShow) {
    const std::optional<models::HostSlide> slide =
        getCurrentSlide_ ? getCurrentSlide_() : std::optional<models::HostSlide>();
    if (!slide) {
        log_.error("Unable to update wall visibility: current slide not found");
        return;
    }
    if (shouldShow) {
        wallManager_->showMainWall();
        wallManager_->showPresenterWall();
    } else if (slide->type && *slide->type == "Standard") {
        wallManager_->hideMainWall();
        wallManager_->hidePresenterWall();
    }
}

}  // namespace tavit::addin::controlbar
