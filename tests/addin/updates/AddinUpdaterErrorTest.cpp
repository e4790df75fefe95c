/*
 * Checks the updater's error type and the stage and reason texts that telemetry reports. Errors
 * are built through factories, one per case, that take either a free message or a failure reason;
 * the tests read them back as a description, a log form and a telemetry failure. The last test
 * carries such a failure into an update event and on to its JSON, so the texts are checked both on
 * their own and where they are sent.
 */
#include <gtest/gtest.h>

#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::updates {
namespace {

using Case = AddinUpdaterError::Case;

// Except for runtime errors, the description depends on the case alone: both verification rows
// read "Update verification failed." and differ only in their telemetry reason. A runtime error
// shows its own message, even an empty one, and reports stage "installation_verification" with
// reason "unknown".
TEST(AddinUpdaterError, DescriptionAndTelemetryFailureFollowTheCase) {
    const struct {
        AddinUpdaterError error;
        Case errorCase;
        const char* description;
        const char* stage;
        const char* reason;
    } cases[] = {
        {AddinUpdaterError::runtimeError("Feed response was empty"), Case::runtimeError,
         "Feed response was empty", "installation_verification", "unknown"},
        {AddinUpdaterError::runtimeError(""), Case::runtimeError, "", "installation_verification", "unknown"},
        {AddinUpdaterError::download(FailureReason::lengthMismatch), Case::download,
         "Update download failed.", "download", "length_mismatch"},
        {AddinUpdaterError::verification(FailureReason::invalidManifest), Case::verification,
         "Update verification failed.", "verification", "invalid_manifest"},
        {AddinUpdaterError::verification(FailureReason::codeIdentityMismatch), Case::verification,
         "Update verification failed.", "verification", "code_identity_mismatch"},
        {AddinUpdaterError::staging(FailureReason::ppamDownloadFailed), Case::staging,
         "Update staging failed.", "staging", "ppam_download_failed"},
        {AddinUpdaterError::restartPreparation(FailureReason::relaunchHelperFailed), Case::restartPreparation,
         "Update restart preparation failed.", "restart_preparation", "relaunch_helper_failed"},
        {AddinUpdaterError::installation(FailureReason::authorizationMismatch), Case::installation,
         "Update installation failed.", "installation", "authorization_mismatch"},
        {AddinUpdaterError::installationVerification(FailureReason::targetBuildNotLoaded),
         Case::installationVerification, "Installed update verification failed.", "installation_verification",
         "target_build_not_loaded"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message; the trace ends with each pass of the loop.
        SCOPED_TRACE(c.error.logDescription());
        EXPECT_EQ(c.error.errorCase(), c.errorCase);
        EXPECT_EQ(c.error.errorDescription(), c.description);
        // what() returns a C string, so the characters are compared; EXPECT_EQ on two such
        // pointers would compare addresses.
        EXPECT_STREQ(c.error.what(), c.description);
        const TelemetryFailure failure = c.error.telemetryFailure();
        EXPECT_EQ(rawValue(failure.stage), c.stage);
        EXPECT_EQ(rawValue(failure.reason), c.reason);
    }
}

TEST(AddinUpdaterError, LogFormNamesTheCaseAndItsPayloadAndCopiesCompareByValue) {
    EXPECT_EQ(AddinUpdaterError::verification(FailureReason::invalidSignature).logDescription(),
              "verification(invalidSignature)");
    // A message is quoted in the log form, while a reason appears bare under its case name.
    EXPECT_EQ(AddinUpdaterError::runtimeError("no feed").logDescription(), "runtimeError(\"no feed\")");

    const AddinUpdaterError error = AddinUpdaterError::verification(FailureReason::buildMismatch);
    const AddinUpdaterError copy = error;
    EXPECT_EQ(copy, error);
    EXPECT_EQ(copy.reason(), FailureReason::buildMismatch);
    // Equality needs both parts to match: here the case agrees and the reason differs, on the next
    // line the reverse.
    EXPECT_FALSE(AddinUpdaterError::verification(FailureReason::invalidArchive) == error);
    EXPECT_FALSE(AddinUpdaterError::staging(FailureReason::buildMismatch) == error);
    // A runtime error holds no reason, although its telemetry failure still reports "unknown".
    EXPECT_FALSE(AddinUpdaterError::runtimeError("x").reason().has_value());

    // Thrown and caught as an error of the platform's kind, it keeps its description.
    try {
        throw AddinUpdaterError::installation(FailureReason::installedArtifactMissing);
    } catch (const std::exception& caught) {
        EXPECT_STREQ(caught.what(), "Update installation failed.");
    }
}

TEST(UpdateFailure, RawValuesAreTheTelemetryTexts) {
    EXPECT_EQ(rawValue(FailureStage::restartPreparation), "restart_preparation");
    EXPECT_EQ(rawValue(FailureReason::networkError), "network_error");
    EXPECT_EQ(rawValue(FailureReason::ppamValidationFailed), "ppam_validation_failed");
    EXPECT_EQ(rawValue(FailureReason::transactionFailed), "transaction_failed");
    EXPECT_EQ(rawValue(FailureReason::unknown), "unknown");
    // Case names keep the spelling used in code, as the log form does; raw values are the
    // snake_case texts for telemetry.
    EXPECT_EQ(caseName(FailureReason::stagedPayloadMissing), "stagedPayloadMissing");
    EXPECT_EQ(caseName(FailureStage::installationVerification), "installationVerification");
}

TEST(UpdateFailure, AnErrorsFailureGoesIntoTheUpdateEventAsItIs) {
    using Event = common::telemetry::IntegrationUpdateTelemetryEvent;
    const TelemetryFailure failure =
        AddinUpdaterError::verification(FailureReason::codeIdentityMismatch).telemetryFailure();
    Event event;
    event.action = Event::Action::failed;
    // Stage and reason are assigned without conversion, so the error and the event must keep
    // sharing these types.
    event.stage = failure.stage;
    event.failureReason = failure.reason;
    const common::Json json = encodeValue(event);
    // The encoded values are the raw texts, not the case names: codeIdentityMismatch becomes
    // "code_identity_mismatch", while the key failureReason stays in camel case.
    EXPECT_EQ(json.at("stage"), "verification");
    EXPECT_EQ(json.at("failureReason"), "code_identity_mismatch");
}

}  // namespace
}  // namespace tavit::addin::updates
