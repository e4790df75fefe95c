// One step of the add-in's self-update as a telemetry record, sent under the event name
// "integration-update". Its enumerations travel as their raw values, which are already snake_case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::common::telemetry {

// A plain value whose defaults are placeholders: an event left as constructed would claim
// updateDetected at time 0 with empty versions and session, so whoever makes one has to fill it
// in.
struct IntegrationUpdateTelemetryEvent {
    // The enumerators are tied to texts by rawValue and actionFromRawValue, so a new one needs its
    // text in both directions.
    enum class Action {
        updateDetected,
        verificationSucceeded,
        stagingSucceeded,
        notificationDisplayed,
        updatePostponed,
        updateNowClicked,
        appRestartCancelled,
        appRestartConfirmed,
        installationStarted,
        installationSucceeded,
        installationFinished,
        failed,
    };

    // Tells where a failure happened, while FailureReason tells what went wrong; they are separate
    // types, so a reason can be paired with whichever stage it occurred in.
    enum class FailureStage {
        download,
        verification,
        staging,
        restartPreparation,
        installation,
        installationVerification,
    };

    enum class FailureReason {
        networkError,
        httpError,
        lengthMismatch,
        invalidArchive,
        invalidManifest,
        missingArtifact,
        buildMismatch,
        invalidSignature,
        codeIdentityMismatch,
        ppamDownloadFailed,
        ppamValidationFailed,
        filesystemError,
        presentationCaptureFailed,
        reopenStateWriteFailed,
        relaunchHelperFailed,
        terminationRejected,
        authorizationFailed,
        stagedPayloadMissing,
        authorizationMismatch,
        installedArtifactMissing,
        transactionFailed,
        rollbackFailed,
        targetBuildNotLoaded,
        unknown,
    };

    std::int64_t payloadVersion = 0;
    std::string updateSessionId;
    // Milliseconds since 1970-01-01 00:00:00 UTC.
    std::int64_t occurredAt = 0;
    std::string sourceVersion;
    std::string targetVersion;
    Action action = Action::updateDetected;
    // Both are empty unless set. The type does not tie them to Action::failed; keeping the three
    // consistent is up to the code that fills the event.
    std::optional<FailureStage> stage = std::nullopt;
    std::optional<FailureReason> failureReason = std::nullopt;

    // Compares every field, the time and the session included, so the same step recorded at two
    // moments is unequal.
    friend bool operator==(const IntegrationUpdateTelemetryEvent&,
                           const IntegrationUpdateTelemetryEvent&) = default;
};

std::string_view rawValue(IntegrationUpdateTelemetryEvent::Action value);
std::string_view rawValue(IntegrationUpdateTelemetryEvent::FailureStage value);
std::string_view rawValue(IntegrationUpdateTelemetryEvent::FailureReason value);
// An unknown text gives nullopt.
std::optional<IntegrationUpdateTelemetryEvent::Action> actionFromRawValue(std::string_view text);
std::optional<IntegrationUpdateTelemetryEvent::FailureStage> failureStageFromRawValue(std::string_view text);
// An empty result means the text was not recognised, which differs from FailureReason::unknown, a
// reason in its own right.
std::optional<IntegrationUpdateTelemetryEvent::FailureReason> failureReasonFromRawValue(
    std::string_view text);

// These overloads stand in the namespace of the types they handle, where argument-dependent lookup
// finds them from generic coding code.
Json encodeValue(IntegrationUpdateTelemetryEvent::Action value);
Json encodeValue(IntegrationUpdateTelemetryEvent::FailureStage value);
Json encodeValue(IntegrationUpdateTelemetryEvent::FailureReason value);
// The unnamed DecodeAs parameter only selects the overload: the decoders take the same value and
// path and differ otherwise just in their return type, which C++ cannot overload on.
IntegrationUpdateTelemetryEvent::Action decodeValue(const Json& value, const CodingPath& path,
                                                    DecodeAs<IntegrationUpdateTelemetryEvent::Action>);
IntegrationUpdateTelemetryEvent::FailureStage decodeValue(
    const Json& value, const CodingPath& path, DecodeAs<IntegrationUpdateTelemetryEvent::FailureStage>);
IntegrationUpdateTelemetryEvent::FailureReason decodeValue(
    const Json& value, const CodingPath& path, DecodeAs<IntegrationUpdateTelemetryEvent::FailureReason>);

Json encodeValue(const IntegrationUpdateTelemetryEvent& value);
IntegrationUpdateTelemetryEvent decodeValue(const Json& value, const CodingPath& path,
                                            DecodeAs<IntegrationUpdateTelemetryEvent>);

}  // namespace tavit::common::telemetry
