#include "tavit/addin/updates/UpdateFailure.h"

#include <array>

namespace tavit::addin::updates {

namespace {

struct Names {
    std::string_view caseName;
    std::string_view rawValue;
};

constexpr std::array<Names, 6> kStages{{
    {"download", "download"},
    {"verification", "verification"},
    {"staging", "staging"},
    {"restartPreparation", "restart_preparation"},
    {"installation", "installation"},
    {"installationVerification", "installation_verification"},
}};

constexpr std::array<Names, 24> kReasons{{
    {"networkError", "network_error"},
    {"httpError", "http_error"},
    {"lengthMismatch", "length_mismatch"},
    {"invalidArchive", "invalid_archive"},
    {"invalidManifest", "invalid_manifest"},
    {"missingArtifact", "missing_artifact"},
    {"buildMismatch", "build_mismatch"},
    {"invalidSignature", "invalid_signature"},
    {"codeIdentityMismatch", "code_identity_mismatch"},
    {"ppamDownloadFailed", "ppam_download_failed"},
    {"ppamValidationFailed", "ppam_validation_failed"},
    {"filesystemError", "filesystem_error"},
    {"presentationCaptureFailed", "presentation_capture_failed"},
    {"reopenStateWriteFailed", "reopen_state_write_failed"},
    {"relaunchHelperFailed", "relaunch_helper_failed"},
    {"terminationRejected", "termination_rejected"},
    {"authorizationFailed", "authorization_failed"},
    {"stagedPayloadMissing", "staged_payload_missing"},
    {"authorizationMismatch", "authorization_mismatch"},
    {"installedArtifactMissing", "installed_artifact_missing"},
    {"transactionFailed", "transaction_failed"},
    {"rollbackFailed", "rollback_failed"},
    {"targetBuildNotLoaded", "target_build_not_loaded"},
    {"unknown", "unknown"},
}};

static_assert(static_cast<std::size_t>(FailureStage::installationVerification) + 1 == kStages.size());
static_assert(static_cast<std::size_t>(FailureReason::unknown) + 1 == kReasons.size());

}  // namespace

std::string_view rawValue(FailureStage stage) {
    return kStages.at(static_cast<std::size_t>(stage)).rawValue;
}

std::string_view rawValue(FailureReason reason) {
    return kReasons.at(static_cast<std::size_t>(reason)).rawValue;
}

std::string_view caseName(FailureStage stage) {
    return kStages.at(static_cast<std::size_t>(stage)).caseName;
}

std::string_view caseName(FailureReason reason) {
    return kReasons.at(static_cast<std::size_t>(reason)).caseName;
}

}  // namespace tavit::addin::updates
