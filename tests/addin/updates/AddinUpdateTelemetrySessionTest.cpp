/*
 * Pins the JSON text in which a telemetry session is stored and the strictness with which it is
 * read back. One test encodes sessions with and without a pending installation outcome, compares
 * the text and decodes it again. The other starts from a document that decodes and checks that
 * damaged variants end in a DecodingError. Stored sessions outlive the process that wrote them, so
 * a change to key names or case names here breaks reading of earlier ones.
 */
#include "tavit/addin/updates/AddinUpdateTelemetrySession.h"

#include <gtest/gtest.h>

#include "tavit/common/records/DecodingError.h"

namespace tavit::addin::updates {
namespace {

AddinUpdateTelemetrySession session() {
    return AddinUpdateTelemetrySession{"7c0e7d1e-5b7a-4f53-9a39-2b0f1b9d6c11",
                                       "1.14.1.3967",
                                       "3967",
                                       "1.15.0.4001",
                                       "4001",
                                       true,
                                       false,
                                       std::nullopt};
}

TEST(AddinUpdateTelemetrySessionTest, RoundTripsInTheStoredForm) {
    const AddinUpdateTelemetrySession without = session();
    const std::string plain = encodeAddinUpdateTelemetrySession(without);
    // The whole text is compared, which fixes the key order too and shows that an absent outcome
    // writes no key at all, not a null.
    EXPECT_EQ(
        plain,
        R"({"id":"7c0e7d1e-5b7a-4f53-9a39-2b0f1b9d6c11","sourceVersion":"1.14.1.3967","sourceBuild":"3967",)"
        R"("targetVersion":"1.15.0.4001","targetBuild":"4001","notificationDisplayed":true,)"
        R"("awaitingVerification":false})");
    EXPECT_EQ(decodeAddinUpdateTelemetrySession(plain), without);

    AddinUpdateTelemetrySession with = session();
    // The two times and the two enum cases all differ, so fields swapped in encoding would show in
    // the text.
    with.pendingInstallationOutcome = AddinUpdateTelemetrySession::PendingInstallationOutcome{
        1767225600123, 1767225601456, false, FailureStage::restartPreparation,
        FailureReason::terminationRejected};
    const std::string text = encodeAddinUpdateTelemetrySession(with);
    EXPECT_NE(
        text.find(R"("pendingInstallationOutcome":{"startedAt":1767225600123,"outcomeAt":1767225601456,)"
                  R"("succeeded":false,"failureStage":"restart_preparation",)"
                  R"("failureReason":"termination_rejected"}})"),
        std::string::npos)
        << text;
    EXPECT_EQ(decodeAddinUpdateTelemetrySession(text), with);
    // Guards the equality operator: if it ignored the outcome, the round trip above would prove
    // nothing about it.
    EXPECT_NE(decodeAddinUpdateTelemetrySession(text), without);

    // Key order does not matter, and a null outcome is none.
    EXPECT_EQ(
        decodeAddinUpdateTelemetrySession(
            R"({"pendingInstallationOutcome":null,"awaitingVerification":false,"notificationDisplayed":true,)"
            R"("targetBuild":"4001","targetVersion":"1.15.0.4001","sourceBuild":"3967",)"
            R"("sourceVersion":"1.14.1.3967","id":"7c0e7d1e-5b7a-4f53-9a39-2b0f1b9d6c11"})"),
        without);
}

TEST(AddinUpdateTelemetrySessionTest, RefusesSessionsThatLackAKeyOrNameAnUnknownCase) {
    // An object left open after a comma; each case below appends its own remaining keys and the
    // closing brace.
    const std::string head =
        R"({"id":"i","sourceVersion":"s","sourceBuild":"1","targetVersion":"t","targetBuild":"2",)";
    const std::string outcome =
        R"("startedAt":1,"outcomeAt":2,"succeeded":true,"failureStage":"installation","failureReason":"unknown")";
    // The complete document must decode first. Otherwise the cases below could be refused for a
    // fault in the shared part and not for the one change each makes.
    ASSERT_NO_THROW(decodeAddinUpdateTelemetrySession(
        head +
        R"("notificationDisplayed":false,"awaitingVerification":false,"pendingInstallationOutcome":{)" +
        outcome + "}}"));
    // In order: no awaitingVerification, no id, null for a boolean, a number for a boolean, an
    // outcome without outcomeAt, a stage in the wrong letter case, an unknown reason, a fractional
    // time, an array at the top and text that is no JSON.
    const std::string refused[] = {
        head + R"("notificationDisplayed":false})",
        R"({"sourceVersion":"s","sourceBuild":"1","targetVersion":"t","targetBuild":"2","notificationDisplayed":false,"awaitingVerification":false})",
        head + R"("notificationDisplayed":false,"awaitingVerification":null})",
        head + R"("notificationDisplayed":0,"awaitingVerification":false})",
        head +
            R"("notificationDisplayed":false,"awaitingVerification":false,"pendingInstallationOutcome":{"startedAt":1,"succeeded":true,"failureStage":"installation","failureReason":"unknown"}})",
        head +
            R"("notificationDisplayed":false,"awaitingVerification":false,"pendingInstallationOutcome":{"startedAt":1,"outcomeAt":2,"succeeded":true,"failureStage":"Installation","failureReason":"unknown"}})",
        head +
            R"("notificationDisplayed":false,"awaitingVerification":false,"pendingInstallationOutcome":{"startedAt":1,"outcomeAt":2,"succeeded":true,"failureStage":"installation","failureReason":"disk_full"}})",
        head +
            R"("notificationDisplayed":false,"awaitingVerification":false,"pendingInstallationOutcome":{"startedAt":1.5,"outcomeAt":2,"succeeded":true,"failureStage":"installation","failureReason":"unknown"}})",
        "[]",
        "not json",
    };
    // Malformed JSON has to surface as the same exception type as a missing key, so a caller needs
    // one handler only.
    for (const std::string& text : refused)
        EXPECT_THROW(decodeAddinUpdateTelemetrySession(text), common::DecodingError) << text;
}

}  // namespace
}  // namespace tavit::addin::updates
