// The failure stage and failure reason that update telemetry reports. They belong to the update telemetry
// event (IntegrationUpdateTelemetryEvent); until its types are in, the updater keeps their cases and raw
// values here, and these names become aliases of the event's FailureStage and FailureReason.
#pragma once

#include <optional>
#include <string_view>

namespace tavit::addin::updates {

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

// The text telemetry sends ("restart_preparation", "invalid_signature" ...).
std::string_view rawValue(FailureStage stage);
std::string_view rawValue(FailureReason reason);
// The case name ("restartPreparation", "invalidSignature" ...), for log lines.
std::string_view caseName(FailureStage stage);
std::string_view caseName(FailureReason reason);

struct TelemetryFailure {
    FailureStage stage;
    FailureReason reason;

    friend bool operator==(const TelemetryFailure&, const TelemetryFailure&) = default;
};

}  // namespace tavit::addin::updates
