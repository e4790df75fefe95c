/*
 * Gives failure stages and reasons their text names by using the enumerator's number as an index
 * into a table, so the names must stand in the order of the enumerators.
 */
#include "tavit/addin/updates/UpdateFailure.h"

#include <array>

namespace tavit::addin::updates {

namespace {

constexpr std::array<std::string_view, 6> kStageNames{
    "download", "verification", "staging", "restartPreparation", "installation", "installationVerification",
};

constexpr std::array<std::string_view, 24> kReasonNames{
    "networkError",
    "httpError",
    "lengthMismatch",
    "invalidArchive",
    "invalidManifest",
    "missingArtifact",
    "buildMismatch",
    "invalidSignature",
    "codeIdentityMismatch",
    "ppamDownloadFailed",
    "ppamValidationFailed",
    "filesystemError",
    "presentationCaptureFailed",
    "reopenStateWriteFailed",
    "relaunchHelperFailed",
    "terminationRejected",
    "authorizationFailed",
    "stagedPayloadMissing",
    "authorizationMismatch",
    "installedArtifactMissing",
    "transactionFailed",
    "rollbackFailed",
    "targetBuildNotLoaded",
    "unknown",
};

// These checks compare counts through the last enumerator: a case added before it without a name
// stops the build. They do not compare order, so a new name must go in at its enumerator's
// position.
static_assert(static_cast<std::size_t>(FailureStage::installationVerification) + 1 == kStageNames.size());
static_assert(static_cast<std::size_t>(FailureReason::unknown) + 1 == kReasonNames.size());

}  // namespace

std::string_view caseName(FailureStage stage) {
    // A number outside the table, as from a cast integer, makes at throw std::out_of_range.
    return kStageNames.at(static_cast<std::size_t>(stage));
}

std::string_view caseName(FailureReason reason) {
    return kReasonNames.at(static_cast<std::size_t>(reason));
}

}  // namespace tavit::addin::updates
