/*
 * Checks how telemetry records become JSON and are read back: which keys a read insists on, which
 * disappear when an optional is empty and which raw strings the enums travel as. A typical test
 * encodes a record, alters the JSON and decodes it again, then compares the record or the kind of
 * DecodingError. encodeJson writes camelCase keys; snake_case ones appear only where a JSONWriter
 * is told to convert them. No files, loops or clients are involved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavit/common/records/JSONWriter.h"
#include "tavit/common/records/StringCase.h"
#include "tavit/common/telemetry/IntegrationUpdateTelemetryEvent.h"
#include "tavit/common/telemetry/TelemetryRecords.h"
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"

namespace tavit::common::telemetry {
namespace {

using namespace TelemetryTrackingEvents;
using Update = IntegrationUpdateTelemetryEvent;

// Lists the keys in the order the object holds them. Order counts in the comparisons below, which
// follow the order of writing and not the alphabet: payloadVersion comes before component.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> result;
    for (const auto& [key, value] : object.items())
        result.push_back(key);
    return result;
}

// Returns how a read failed. Only DecodingError is caught, so another exception fails the test on
// its own. If the read succeeds, the failure is recorded first and the returned kind is a mere
// filler; a caller that expects dataCorrupted fails all the same.
template <class T>
DecodingError::Kind failureKind(const Json& json) {
    try {
        decodeJson<T>(json);
    } catch (const DecodingError& error) {
        return error.kind();
    }
    ADD_FAILURE() << json.dump() << " decoded";
    return DecodingError::Kind::dataCorrupted;
}

// Every required key of a complete object: missing it or null in its place fails the read; the complete
// object reads back to the record it was written from.
template <class T>
void expectRequiredKeys(const T& record, const std::vector<std::string>& required) {
    const Json complete = encodeJson(record);
    // Checked first, so that the failures below can be put down to the one key that was changed.
    EXPECT_EQ(decodeJson<T>(complete), record);
    for (const auto& key : required) {
        SCOPED_TRACE(key);
        Json missing = complete;
        // erase() returns how many keys it removed. Anything but 1 means the listed name is not in
        // the written object, through a misspelling for instance, and the rest would prove
        // nothing.
        ASSERT_EQ(missing.erase(key), 1u);
        EXPECT_EQ(failureKind<T>(missing), DecodingError::Kind::keyNotFound);
        // A fresh copy, so the key is present again and only its value is null. The two cases must
        // stay distinct: keyNotFound for a missing key, valueNotFound for a null.
        Json null = complete;
        null[key] = nullptr;
        EXPECT_EQ(failureKind<T>(null), DecodingError::Kind::valueNotFound);
    }
}

// The step that other tests start from. Its last two fields, stage and failure reason, are empty
// because nothing has failed; tests of a failed step fill them in.
Update notificationStep() {
    return Update{1,
                  "5f0c3a8e-52b1-4c1e-9c61-3f7a2b9d0e11",
                  1781299768000,
                  "1.14.1.3967",
                  "1.15.0.4012",
                  Update::Action::notificationDisplayed,
                  std::nullopt,
                  std::nullopt};
}

TEST(TelemetryRecords, RequiredKeysMissingOrNullFailTheRead) {
    // Optional fields are filled in but not listed, so the round trip covers them while the loop
    // over missing and null keys does not.
    expectRequiredKeys(
        TelemetryTrackingEventsCommonData{"powerpoint-addin-mac", "owner", "i-1", "u-1", "e-1"},
        {"application", "xClientId"});
    expectRequiredKeys(TelemetryTrackingEventsUserData{"1.14.1.3967", "c-1", "15.1.0"},
                       {"addinVersion", "computerId", "osVersion"});
    // computerId is left out of this list, although the user data above requires its own.
    expectRequiredKeys(TelemetryAppEventsCommonData{"mac", "1.14.1.3967", "c-1", "i-1"},
                       {"platform", "appVersion", "instanceId"});
    expectRequiredKeys(TelemetryFeatureFlag{"newWall", "on"}, {"featureFlagName", "featureFlagVariant"});
    expectRequiredKeys(Initialization{6, "addin", Initialization::Status::failure, JSONValue::string("why"),
                                      "slideshow", "s-1"},
                       {"payloadVersion", "component", "status"});
    expectRequiredKeys(ElementShown{{1, "task-pane", "document-window", "presentation", "pres_0x0000ABCD"}},
                       {"payloadVersion", "itemName", "featurePart"});
    expectRequiredKeys(Login{3, "powerpoint-addin-mac", "Acme", "a-1", "device"},
                       {"payloadVersion", "loginReferrer"});
    // Stage and failure reason are set so that the round trip includes them; they stay off the
    // list because a step without them is valid.
    Update failure = notificationStep();
    failure.action = Update::Action::failed;
    failure.stage = Update::FailureStage::download;
    failure.failureReason = Update::FailureReason::networkError;
    expectRequiredKeys(failure, {"payloadVersion", "updateSessionId", "occurredAt", "sourceVersion",
                                 "targetVersion", "action"});
    // The envelope and the wrapper are templates, so they are read back here with Login as the
    // concrete event.
    expectRequiredKeys(TelemetryWritable<Login>{"login", Login{3, "r"}}, {"event", "data"});
    expectRequiredKeys(TelemetryTrackingEventDataWrapper<Login>{Login{3, "r"}, {}, {"v", "c", "o"}},
                       {"data", "featureFlags", "userData"});
}

TEST(TelemetryRecords, AbsentOptionalsLeaveTheirKeysOut) {
    using Keys = std::vector<std::string>;
    // The fields not named in the braces take their defaults, so the optionals are empty and must
    // leave no key, not even one holding null.
    EXPECT_EQ(keys(encodeJson(Initialization{6, "addin", Initialization::Status::success})),
              (Keys{"payloadVersion", "component", "status"}));
    EXPECT_EQ(keys(encodeJson(ElementClick{{1, "btn-show-results", "presenter-view"}})),
              (Keys{"payloadVersion", "itemName", "featurePart"}));
    // The counterpart of the case above: once filled, entity and entityId appear after the
    // required keys.
    EXPECT_EQ(keys(encodeJson(ElementClick{{1, "btn-show-results", "presenter-view", "slideshow", "s-1"}})),
              (Keys{"payloadVersion", "itemName", "featurePart", "entity", "entityId"}));
    EXPECT_EQ(keys(encodeJson(Login{3, "powerpoint-addin-mac"})), (Keys{"payloadVersion", "loginReferrer"}));
    EXPECT_EQ(keys(encodeJson(TelemetryTrackingEventsCommonData{"powerpoint-addin-mac", {}, "i-1"})),
              (Keys{"application", "xClientId"}));
    EXPECT_EQ(keys(encodeJson(notificationStep())), (Keys{"payloadVersion", "updateSessionId", "occurredAt",
                                                          "sourceVersion", "targetVersion", "action"}));
}

TEST(TelemetryRecords, NullOptionalsReadAsAbsentAndUnknownStatusFails) {
    // entity is null and entityId is missing altogether; for an optional both are accepted.
    const auto shown = decodeJson<ElementShown>(
        Json::parse(R"({"payloadVersion": 1, "itemName": "task-pane", "featurePart": "d", "entity": null})"));
    EXPECT_EQ(shown.entity, std::nullopt);
    EXPECT_EQ(failureKind<ElementShown>(Json::parse(R"({"payloadVersion": 1, "featurePart": "d"})")),
              DecodingError::Kind::keyNotFound);

    const Initialization failure{1, "presenter-control-bar", Initialization::Status::failure,
                                 JSONValue::string("presenter-view-unavailable")};
    const Json written = encodeJson(failure);
    EXPECT_EQ(written["status"], "failure");
    EXPECT_EQ(written["additionalInfo"], "presenter-view-unavailable");
    // Matching is exact: another capitalisation, a near miss and an empty string are all refused.
    // The key is there and holds a string, so the kind is dataCorrupted and not keyNotFound or
    // valueNotFound.
    for (const char* status : {"Success", "failed", ""}) {
        Json other = written;
        other["status"] = status;
        EXPECT_EQ(failureKind<Initialization>(other), DecodingError::Kind::dataCorrupted) << status;
    }
}

TEST(IntegrationUpdateTelemetryEvent, TheFailedExampleTravelsWithSnakeCaseRawValues) {
    Update event = notificationStep();
    event.action = Update::Action::failed;
    event.stage = Update::FailureStage::installationVerification;
    event.failureReason = Update::FailureReason::targetBuildNotLoaded;
    // The conversion applies to keys, turning failureReason into failure_reason. The enum values
    // are in snake_case already, so keys and values arrive in one style.
    const JSONWriter snake{false, false, JSONWriter::KeyEncoding::convertToSnakeCase};
    const Json sent = Json::parse(snake.encode(event));
    EXPECT_EQ(sent["action"], "failed");
    EXPECT_EQ(sent["stage"], "installation_verification");
    EXPECT_EQ(sent["failure_reason"], "target_build_not_loaded");
    // Needed beside the comparison below, since nlohmann::json treats 1781299768000 and
    // 1781299768000.0 as equal. The value is also too large for 32 bits.
    EXPECT_TRUE(sent["occurred_at"].is_number_integer());
    EXPECT_EQ(sent["occurred_at"], 1781299768000);
    EXPECT_EQ(keys(sent), (std::vector<std::string>{"payload_version", "update_session_id", "occurred_at",
                                                    "source_version", "target_version", "action", "stage",
                                                    "failure_reason"}));
}

TEST(IntegrationUpdateTelemetryEvent, ReadingAndEquality) {
    Json json = encodeJson(notificationStep());
    // Adds a key the encoder had left out. Read back, the null must give the same record as no key
    // at all.
    json["stage"] = nullptr;
    EXPECT_EQ(decodeJson<Update>(json).stage, std::nullopt);
    EXPECT_EQ(decodeJson<Update>(json), notificationStep());
    // "installed" is not the raw value of any action, so the read has to fail instead of falling
    // back to some default.
    json["action"] = "installed";
    EXPECT_EQ(failureKind<Update>(json), DecodingError::Kind::dataCorrupted);

    Update later = notificationStep();
    // A difference of one in a single field is enough to make two steps unequal.
    later.occurredAt += 1;
    EXPECT_NE(later, notificationStep());
}

TEST(IntegrationUpdateTelemetryEvent, EveryValueRoundTripsThroughItsRawValue) {
    // The casts rely on enumerators numbered from 0 without gaps. A value added past one of these
    // bounds is not visited until the bound is raised.
    for (int i = 0; i < 12; ++i) {
        const auto value = static_cast<Update::Action>(i);
        EXPECT_EQ(actionFromRawValue(rawValue(value)), value);
    }
    for (int i = 0; i < 6; ++i) {
        const auto value = static_cast<Update::FailureStage>(i);
        EXPECT_EQ(failureStageFromRawValue(rawValue(value)), value);
    }
    for (int i = 0; i < 24; ++i) {
        const auto value = static_cast<Update::FailureReason>(i);
        // Raw values are the names in snake_case: the key conversion never changes them.
        EXPECT_EQ(snakeCaseKey(rawValue(value)), rawValue(value));
        EXPECT_EQ(failureReasonFromRawValue(rawValue(value)), value);
    }
    // A round trip would also pass if both directions shared the same wrong spelling, so a few raw
    // values are compared with literal text.
    EXPECT_EQ(rawValue(Update::Action::appRestartConfirmed), "app_restart_confirmed");
    EXPECT_EQ(rawValue(Update::FailureStage::restartPreparation), "restart_preparation");
    EXPECT_EQ(rawValue(Update::FailureReason::ppamDownloadFailed), "ppam_download_failed");
    // A hyphen in place of the underscore is an unknown value; the lookup answers with nullopt and
    // does not throw.
    EXPECT_EQ(failureReasonFromRawValue("network-error"), std::nullopt);
}

}  // namespace
}  // namespace tavit::common::telemetry
