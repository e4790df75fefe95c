// The pieces the control bar's tests share: walls that record what is posted to them, presentation
// contexts with canned answers, a telemetry client writing into memory and the captured log.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/controlbar/ControlBarCoordinator.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/log/CaptureLogHandler.h"

namespace tavit::addin::controlbar::testing {

// "setQaVisible:true", "markQuestionAnswered" ...: a posted command as one comparable text.
std::string describe(const core::WallControlMessage& message);

// Keeps each posted control message as its describe() text, in posting order, so a test can
// compare a whole run of posts with a list of strings. Timeline positions are dropped.
class RecordingWall final : public core::WallPositionSink {
  public:
    void postNavigatedOnTimeline(const std::string&, std::int64_t) override {}
    void postControlMessage(const core::WallControlMessage& message) override {
        posted.push_back(describe(message));
        // The trace context is counted apart from the text. The generic lambda is built for each
        // alternative of the message variant, so a new message type without a traceContext member
        // stops this from compiling.
        if (std::visit([](const auto& sent) { return sent.traceContext.has_value(); }, message)) {
            ++withTraceContext;
        }
    }
    std::vector<std::string> posted;
    int withTraceContext = 0;
};

// Stands in for the pair of walls. The enabled flag reads true whatever is set, and showing or
// hiding appends a name to one shared list, so the order across both walls can be checked.
class RecordingWalls final : public core::PresentationWalls {
  public:
    bool presenterWallEnabled() const override { return true; }
    void setPresenterWallEnabled(bool) override {}
    core::WallPositionSink& mainWall() override { return main; }
    // A null pointer stands for "no presenter wall". Clearing hasPresenter leaves the presenter
    // object and what it recorded in place, so a test can still prove that nothing more was posted
    // to it.
    core::WallPositionSink* presenterWall() override { return hasPresenter ? &presenter : nullptr; }
    void showMainWall() override { calls.push_back("showMainWall"); }
    void showPresenterWall() override { calls.push_back("showPresenterWall"); }
    void hideMainWall() override { calls.push_back("hideMainWall"); }
    void hidePresenterWall() override { calls.push_back("hidePresenterWall"); }
    void focusSlideShowView() override {}
    void cleanup() override {}

    bool hasPresenter = true;
    RecordingWall main;
    RecordingWall presenter;
    std::vector<std::string> calls;
};

// Answers both fetches from public fields that a test fills beforehand. Left alone, each fetch
// yields an empty optional; neither body awaits anything before it returns.
class CannedContext final : public ControlBarPresentationContext {
  public:
    platform::async::Task<std::optional<std::vector<models::Poll>>> fetchAllPolls() override {
        co_return polls;
    }
    platform::async::Task<std::optional<models::TavitEvent>> fetchEventSettings() override {
        co_return event;
    }
    std::optional<std::vector<models::Poll>> polls;
    std::optional<models::TavitEvent> event;
};

class CannedContexts final : public ControlBarPresentationContexts {
  public:
    // An id that was never put in the map gives a null pointer rather than a new context.
    std::shared_ptr<ControlBarPresentationContext> presentationContext(std::uint64_t id) override {
        const auto found = contexts.find(id);
        return found == contexts.end() ? nullptr : found->second;
    }
    std::map<std::uint64_t, std::shared_ptr<CannedContext>> contexts;
};

// Stores each envelope as encoded JSON, so tests check the keys and value types that encoding
// produces, not the C++ structs.
class RecordingDestination final : public common::telemetry::TelemetryDestination {
  public:
    // The lock is held across the append alone: nothing is awaited while it is held, and it is
    // released as the coroutine returns. The write reports success every time.
    platform::async::Task<bool> write(common::telemetry::AnyTelemetryWritable envelope, bool) const override {
        std::lock_guard lock(mutex_);
        events_.push_back(common::telemetry::encodeValue(envelope));
        co_return true;
    }
    // Returns a copy made under the lock, so a caller can walk it while further writes arrive.
    std::vector<common::Json> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    // Mutable because write() is const in the interface and still has to append.
    mutable std::vector<common::Json> events_;
};

models::Poll poll(std::string uuid, std::size_t questions, bool isQuiz);
// With the type alone this describes a slide that has neither a poll nor a step count.
models::HostSlide slide(std::optional<std::string> type, std::optional<std::string> pollUuid = std::nullopt,
                        std::optional<std::size_t> steps = std::nullopt);

class ControlBarTest : public ::testing::Test {
  protected:
    static constexpr std::uint64_t kPresentation = 0x1234;

    ControlBarTest();
    ~ControlBarTest() override;

    std::shared_ptr<ControlBarCoordinator> makeCoordinator(std::optional<std::string> eventUuid = "event-1",
                                                           bool withTelemetry = true);
    // Runs both fetches to their end.
    void fetch(ControlBarCoordinator& coordinator);
    // The events written so far: "<event name> <data as JSON>" with the common data left out.
    std::vector<common::Json> sentEvents();
    // The lines of `level` logged since the last resetLog().
    std::vector<std::string> logLines(platform::log::Level level) const;
    // Moves a start index and deletes nothing: the handler keeps its older records, and logStart_
    // marks where the next reading begins.
    void resetLog() { logStart_ = log_->records().size(); }

    // Members go in reverse order of declaration: client_ first, then destination_, with loop_
    // going before scope_. Keep this in mind when adding a member that refers to another.
    platform::async::AsyncScope scope_{"control bar test"};
    platform::async::ManualMainLoop loop_;
    // Captures from trace level up, so no level is filtered out before a test asks for it.
    std::shared_ptr<platform::log::CaptureLogHandler> log_ =
        std::make_shared<platform::log::CaptureLogHandler>(platform::log::Level::trace);
    std::shared_ptr<RecordingWalls> walls_ = std::make_shared<RecordingWalls>();
    std::shared_ptr<CannedContexts> contexts_ = std::make_shared<CannedContexts>();
    std::size_t logStart_ = 0;
    bool hasManager_ = true;
    std::optional<models::HostSlide> currentSlide_;
    int nexts_ = 0;
    int previouses_ = 0;
    std::shared_ptr<RecordingDestination> destination_ = std::make_shared<RecordingDestination>();
    std::shared_ptr<common::telemetry::TelemetryClient> client_;
};

}  // namespace tavit::addin::controlbar::testing
