/*
 * Builds the polls, slides and coordinators for the control bar tests and turns what comes out
 * into plain strings and JSON to compare. The coordinator's callbacks capture the fixture and read
 * its members when called, so a test may change currentSlide_ or hasManager_ after
 * makeCoordinator. Asynchronous work runs on loop_ within scope_; fetch and sentEvents run the
 * loop until idle before their results are used.
 */
#include "ControlBarFixture.h"

#include <utility>

namespace tavit::addin::controlbar::testing {

namespace {

template <class Message>
std::string describeOne(const Message& message, std::optional<bool> value) {
    std::string text(message.subtype());
    if (value) {
        text += *value ? ":true" : ":false";
    }
    return text;
}

}  // namespace

// Gives the subtype, followed by the flag if the message has one, such as "setQaVisible:true" or
// just "restoreQuestion".
std::string describe(const core::WallControlMessage& message) {
    return std::visit(
        [](const auto& sent) -> std::string {
            using T = std::decay_t<decltype(sent)>;
            // The checks depend on the type of the message, so a branch naming a field the type
            // lacks is never compiled.
            if constexpr (requires { sent.visible; }) {
                return describeOne(sent, sent.visible);
            } else if constexpr (requires { sent.locked; }) {
                return describeOne(sent, sent.locked);
            } else if constexpr (requires { sent.highlighted; }) {
                return describeOne(sent, sent.highlighted);
            } else {
                // Stops the build when a message without one of the three flags has no optional
                // trace context either, so such a type can't pass unnoticed as a bare subtype.
                static_assert(
                    std::is_same_v<decltype(T{}.traceContext), std::optional<webview::TraceContext>>);
                return describeOne(sent, std::nullopt);
            }
        },
        message);
}

models::Poll poll(std::string uuid, std::size_t questions, bool isQuiz) {
    models::Poll made;
    made.uuid = std::move(uuid);
    // The questions are default-made; only their number counts, for example 2 for a survey.
    made.questions.resize(questions);
    made.isQuiz = isQuiz;
    return made;
}

models::HostSlide slide(std::optional<std::string> type, std::optional<std::string> pollUuid,
                        std::optional<std::size_t> steps) {
    models::HostSlide made;
    made.id = "256";
    made.type = std::move(type);
    made.pollUuid = std::move(pollUuid);
    // Without steps the timeline stays unset, which differs from 0 steps, an empty timeline.
    if (steps) {
        made.timeline = std::vector<models::SlideTimelineItem>(*steps);
    }
    return made;
}

ControlBarTest::ControlBarTest() {
    client_ = common::telemetry::TelemetryClient::make({destination_}, "tavit-addin", {}, {}, {},
                                                       {&loop_, &scope_});
}

ControlBarTest::~ControlBarTest() {
    // Queued work finishes first, while the loop and scope it uses are still open.
    loop_.run_until_idle();
    loop_.close();
    scope_.close();
}

std::shared_ptr<ControlBarCoordinator> ControlBarTest::makeCoordinator(std::optional<std::string> eventUuid,
                                                                       bool withTelemetry) {
    core::ControlBarSetup setup{.presentationFullName = "/Users/presenter/Deck.pptx",
                                .presentationId = kPresentation,
                                .slideshowId = "show-1",
                                .eventUuid = std::move(eventUuid),
                                .wallManager = walls_};
    setup.currentSlide = [this] { return currentSlide_; };
    setup.next = [this] { ++nexts_; };
    setup.previous = [this] { ++previouses_; };
    // Has to come before setup is moved into make() below, as it reads the slideshow id and event
    // UUID from it.
    auto telemetry = std::make_shared<ControlBarTelemetry>(setup.slideshowId, setup.eventUuid,
                                                           withTelemetry ? client_ : nullptr);
    ControlBarCoordinator::Required required{[this]() -> std::shared_ptr<ControlBarPresentationContexts> {
        return hasManager_ ? contexts_ : nullptr;
    }};
    return ControlBarCoordinator::make(std::move(setup), std::move(telemetry), std::move(required), {log_});
}

void ControlBarTest::fetch(ControlBarCoordinator& coordinator) {
    scope_.spawn(loop_, coordinator.fetchPolls());
    scope_.spawn(loop_, coordinator.fetchEventSettings());
    loop_.run_until_idle();
}

std::vector<common::Json> ControlBarTest::sentEvents() {
    loop_.run_until_idle();
    std::vector<common::Json> events;
    for (const common::Json& envelope : destination_->events()) {
        common::Json data = envelope["data"]["data"];
        common::Json event = common::Json::object();
        event["event"] = envelope["event"];
        // Only keys found in the payload are copied, so a test can use contains() to check that a
        // field was left out.
        for (const char* key : {"component", "status", "additionalInfo", "itemName", "featurePart", "entity",
                                "entityId", "payloadVersion", "event_uuid", "additional_info"}) {
            if (data.contains(key)) {
                event[key] = data[key];
            }
        }
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<std::string> ControlBarTest::logLines(platform::log::Level level) const {
    std::vector<std::string> lines;
    const auto records = log_->records();
    // Starts at logStart_, so records before that mark are ignored; the order of logging is kept.
    for (std::size_t i = logStart_; i < records.size(); ++i) {
        if (records[i].level == level) {
            lines.push_back(records[i].message);
        }
    }
    return lines;
}

}  // namespace tavit::addin::controlbar::testing
