/*
 * Checks what TelemetryClient hands to its destinations: the envelope around an event, the merging
 * of custom keys, the warnings logged on the way and the answer of an awaited update step. The
 * clients share the fixture's loop and scope, so events reach the recording destinations only once
 * a test turns the loop. The tests then compare the JSON kept by the recorders and the messages
 * kept by the capturing log handler.
 */
#include "tavit/common/telemetry/TelemetryClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TelemetryTestSupport.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/log/CaptureLogHandler.h"

namespace tavit::common::telemetry {

// An event type without a name, which the client refuses.
struct Nameless {
    static constexpr std::string_view kTypeName = "";
};
// Stands in the same namespace as Nameless, where argument-dependent lookup finds it from a
// template.
Json encodeValue(const Nameless&) {
    return Json::object();
}

namespace {

using namespace TelemetryTrackingEvents;
using testing::RecordingDestination;
using Update = IntegrationUpdateTelemetryEvent;

// The two absent optionals leave no key behind: the envelope expected below has only application,
// x_client_id and user_uuid from here.
const TelemetryTrackingEventsCommonData kCommonData{"powerpoint-addin-mac", std::nullopt, "instance-1",
                                                    "user-1", std::nullopt};
const TelemetryTrackingEventsUserData kUserData{"1.14.1.3967", "computer-1", "15.1.0"};

// Holds the client by shared_ptr in its own frame, so a caller may pass a temporary client and
// still have it alive while the task waits. The result pointer must stay valid until the loop has
// run the task.
platform::async::Task<void> trackUpdate(std::shared_ptr<TelemetryClient> client, Update event, bool* result) {
    *result = co_await client->trackIntegrationUpdate(std::move(event));
}

class TelemetryClientTest : public ::testing::Test {
  protected:
    void TearDown() override {
        loop_.close();
        scope_.close();
    }

    // Only the destinations differ between clients. They all log to the same handler, so
    // warnings() covers whatever clients a test has made.
    std::shared_ptr<TelemetryClient> client(TelemetryClient::Destinations destinations) {
        return TelemetryClient::make(std::move(destinations), "integrations-pp-addin",
                                     {"mac", "1.14.1.3967", "computer-1", "instance-1"}, kCommonData,
                                     kUserData, {&loop_, &scope_},
                                     platform::log::Logger("TelemetryClient", log_));
    }

    // Keeps the order of logging, which the tests compare along with the texts.
    std::vector<std::string> warnings() const {
        std::vector<std::string> texts;
        for (const auto& record : log_->records()) {
            if (record.level == platform::log::Level::warning)
                texts.push_back(record.message);
        }
        return texts;
    }

    std::shared_ptr<platform::log::CaptureLogHandler> log_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"telemetry client test"};
};

TEST_F(TelemetryClientTest, NamesEventsAfterTheirTypesAndWrapsThemInTheEnvelope) {
    auto recording = std::make_shared<RecordingDestination>();
    auto telemetry = client({recording});
    telemetry->track(ElementShown{{1, "task-pane", "document-window", "presentation", "pres_0x0000ABCD"}});
    telemetry->track(ElementHidden{{1, "task-pane", "document-window"}});
    telemetry->track(ElementClick{{1, "btn-lock-voting", "presenter-view"}});
    telemetry->track(Initialization{6, "addin", Initialization::Status::success});
    // Custom data is merged into the event's own fields, so grant_type is looked up beside them in
    // the inner "data", not in the envelope.
    telemetry->track(Login{3, "powerpoint-addin-mac"},
                     TelemetryClient::CustomData{{"grant_type", JSONValue::string("DeviceCode")}});
    // Nothing is written on the caller's thread: the tasks run when the loop turns.
    EXPECT_TRUE(recording->written().empty());
    loop_.run_until_idle();

    const auto written = recording->written();
    ASSERT_EQ(written.size(), 5u);
    std::vector<std::string> names;
    for (const auto& envelope : written)
        names.push_back(envelope["event"]);
    EXPECT_EQ(names, (std::vector<std::string>{"element-shown", "element-hidden", "element-click",
                                               "initialization", "login"}));

    // Objects of ordered_json are equal only if their keys come in the same order. The comparison
    // therefore also fixes "event" before "data", and the common data before the event's own
    // fields.
    const auto expected = nlohmann::ordered_json::parse(R"({
        "event": "element-shown",
        "data": {
            "data": {"application": "powerpoint-addin-mac", "x_client_id": "instance-1", "user_uuid": "user-1",
                     "payload_version": 1, "item_name": "task-pane", "feature_part": "document-window",
                     "entity": "presentation", "entity_id": "pres_0x0000ABCD"},
            "feature_flags": [],
            "user_data": {"addin_version": "1.14.1.3967", "computer_id": "computer-1", "os_version": "15.1.0"}
        }})");
    EXPECT_EQ(written[0], expected);
    EXPECT_EQ(written[4]["data"]["data"]["grant_type"], "DeviceCode");
    EXPECT_TRUE(warnings().empty());
}

TEST_F(TelemetryClientTest, CustomKeysAreCheckedAndWinOverTheEventAndTheCommonData) {
    auto recording = std::make_shared<RecordingDestination>();
    auto telemetry = client({recording});
    // Sets the same field from two sources: eventUuid here and event_uuid in the custom data.
    // After key conversion both have one name, and the custom value must be the one left.
    TelemetryTrackingEventsCommonData common = kCommonData;
    common.eventUuid = "from-common-data";
    telemetry->setTrackingEventsCommonData(common);

    // The event's own entity is "slideshow" and the custom one "custom-entity", which wins. The
    // last two keys break the naming rule: each is warned about but still sent, "slideshow-mode"
    // unchanged and "frameTiming" as "frame_timing".
    telemetry->track(
        ElementClick{{1, "btn-show-results", "presenter-view", "slideshow", "s-1"}},
        TelemetryClient::CustomData{
            {"event_uuid", JSONValue::string("from-custom-data")},
            {"entity", JSONValue::string("custom-entity")},
            {"screen_count", JSONValue::integer(2)},
            {"slideshow-mode", JSONValue::string("windowed")},
            {"frameTiming", JSONValue::object({{"firstPaint", JSONValue::string("keepThisValue")}})},
        });
    // An event with an empty name ends in a warning and reaches no destination, so a single
    // envelope is expected below.
    telemetry->track(Nameless{});
    loop_.run_until_idle();

    // frameTiming is reported before slideshow-mode, the reverse of the order they were given in.
    // The nested firstPaint gets no warning, although it is converted too.
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "'frameTiming' key of 'element-click' tracking event doesn't conform to the "
                              "snake_case naming convention.",
                              "'slideshow-mode' key of 'element-click' tracking event doesn't conform to the "
                              "snake_case naming convention.",
                              "Event name is nil.",
                          }));
    const auto written = recording->written();
    ASSERT_EQ(written.size(), 1u);
    const auto& data = written[0]["data"]["data"];
    EXPECT_EQ(data["event_uuid"], "from-custom-data");
    EXPECT_EQ(data["entity"], "custom-entity");
    EXPECT_EQ(data["screen_count"], 2);
    EXPECT_EQ(data["slideshow-mode"], "windowed");
    // Conversion reaches nested keys but leaves string values alone, so "keepThisValue" keeps its
    // capitals.
    EXPECT_EQ(data["frame_timing"], nlohmann::ordered_json::parse(R"({"first_paint": "keepThisValue"})"));
    // The camelCase spellings must be gone, or the same field would be sent twice under two names.
    EXPECT_FALSE(data.contains("eventUuid"));
    EXPECT_FALSE(data.contains("frameTiming"));
}

TEST_F(TelemetryClientTest, AnEventKeepsTheCommonDataOfItsCall) {
    auto recording = std::make_shared<RecordingDestination>();
    auto telemetry = client({recording});
    // Both events are tracked before the loop turns, with the common data replaced in between. The
    // first must still carry "user-1", so the common data has to be taken at the call and not when
    // the task runs.
    telemetry->track(Login{3, "powerpoint-addin-mac"});
    TelemetryTrackingEventsCommonData signedOut = kCommonData;
    signedOut.userUuid.reset();
    telemetry->setTrackingEventsCommonData(signedOut);
    telemetry->track(Login{3, "powerpoint-addin-mac"});
    loop_.run_until_idle();

    const auto written = recording->written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0]["data"]["data"]["user_uuid"], "user-1");
    // An optional that was reset drops its key altogether instead of sending null.
    EXPECT_FALSE(written[1]["data"]["data"].contains("user_uuid"));
}

TEST_F(TelemetryClientTest, AnUpdateStepReportsWhetherEveryDestinationTookIt) {
    Update step{1,
                "session-1",
                1781299768000,
                "1.14.1.3967",
                "1.15.0.4012",
                Update::Action::failed,
                Update::FailureStage::installationVerification,
                Update::FailureReason::targetBuildNotLoaded};
    // Starts as false, so the true below can only come from the client: with no destinations at
    // all, the step counts as taken.
    bool result = false;
    scope_.spawn(loop_, trackUpdate(client({}), step, &result));
    loop_.run_until_idle();
    EXPECT_TRUE(result);

    // The refusing destination comes first, to show that its answer does not keep the event from
    // the one after it.
    auto refusing = std::make_shared<RecordingDestination>(false);
    auto accepting = std::make_shared<RecordingDestination>(true);
    // Set to true beforehand, so that false has to be the client's answer: one refusal outweighs
    // the other's success.
    result = true;
    scope_.spawn(loop_, trackUpdate(client({refusing, accepting}), step, &result));
    loop_.run_until_idle();
    EXPECT_FALSE(result);
    ASSERT_EQ(accepting->written().size(), 1u);
    const auto envelope = accepting->written()[0];
    // Both destinations get the same envelope, whatever they answer.
    EXPECT_EQ(envelope, refusing->written().at(0));
    EXPECT_EQ(envelope["event"], "integration-update");
    const auto& data = envelope["data"]["data"];
    EXPECT_EQ(data["application"], "powerpoint-addin-mac");
    EXPECT_EQ(data["action"], "failed");
    EXPECT_EQ(data["stage"], "installation_verification");
    EXPECT_EQ(data["failure_reason"], "target_build_not_loaded");
    EXPECT_EQ(envelope["data"]["feature_flags"], nlohmann::ordered_json::array());
}

}  // namespace
}  // namespace tavit::common::telemetry
