/*
 * Converts an update telemetry session, with its optional installation outcome, to JSON text and
 * back. The two text functions at the end rest on the encodeValue and decodeValue overloads, and
 * the session's overloads handle the nested outcome through those of Outcome. The key names are
 * the stored format: each must be spelled the same in both directions, and a changed name makes
 * sessions saved earlier unreadable.
 */
#include "tavit/addin/updates/AddinUpdateTelemetrySession.h"

#include "tavit/common/records/JsonText.h"

namespace tavit::addin::updates {

using Outcome = AddinUpdateTelemetrySession::PendingInstallationOutcome;

// The unnamed DecodeAs parameter selects the overload by target type, as functions cannot be
// overloaded by return type alone.
Outcome decodeValue(const common::Json& value, const common::CodingPath& path, common::DecodeAs<Outcome>) {
    const common::KeyedDecodingContainer container(value, path);
    Outcome outcome;
    outcome.startedAt = container.decode<std::int64_t>("startedAt");
    outcome.outcomeAt = container.decode<std::int64_t>("outcomeAt");
    outcome.succeeded = container.decode<bool>("succeeded");
    outcome.failureStage = container.decode<FailureStage>("failureStage");
    outcome.failureReason = container.decode<FailureReason>("failureReason");
    return outcome;
}

AddinUpdateTelemetrySession decodeValue(const common::Json& value, const common::CodingPath& path,
                                        common::DecodeAs<AddinUpdateTelemetrySession>) {
    const common::KeyedDecodingContainer container(value, path);
    AddinUpdateTelemetrySession session;
    session.id = container.decode<std::string>("id");
    session.sourceVersion = container.decode<std::string>("sourceVersion");
    session.sourceBuild = container.decode<std::string>("sourceBuild");
    session.targetVersion = container.decode<std::string>("targetVersion");
    session.targetBuild = container.decode<std::string>("targetBuild");
    session.notificationDisplayed = container.decode<bool>("notificationDisplayed");
    session.awaitingVerification = container.decode<bool>("awaitingVerification");
    // The one optional key. It is absent unless an outcome waits to be reported, whereas the keys
    // read with decode() are expected in every session.
    session.pendingInstallationOutcome = container.decodeIfPresent<Outcome>("pendingInstallationOutcome");
    return session;
}

common::Json encodeValue(const Outcome& outcome) {
    common::KeyedEncodingContainer container;
    container.encode("startedAt", outcome.startedAt);
    container.encode("outcomeAt", outcome.outcomeAt);
    container.encode("succeeded", outcome.succeeded);
    container.encode("failureStage", outcome.failureStage);
    container.encode("failureReason", outcome.failureReason);
    // take() needs an rvalue and gives the built value away, so the container must not be used
    // after it.
    return std::move(container).take();
}

common::Json encodeValue(const AddinUpdateTelemetrySession& session) {
    common::KeyedEncodingContainer container;
    container.encode("id", session.id);
    container.encode("sourceVersion", session.sourceVersion);
    container.encode("sourceBuild", session.sourceBuild);
    container.encode("targetVersion", session.targetVersion);
    container.encode("targetBuild", session.targetBuild);
    container.encode("notificationDisplayed", session.notificationDisplayed);
    container.encode("awaitingVerification", session.awaitingVerification);
    // Leaves the key out when there is no outcome, which is what decodeIfPresent reads back as an
    // empty optional.
    container.encodeIfPresent("pendingInstallationOutcome", session.pendingInstallationOutcome);
    return std::move(container).take();
}

std::string encodeAddinUpdateTelemetrySession(const AddinUpdateTelemetrySession& session) {
    return encodeValue(session).dump();
}

AddinUpdateTelemetrySession decodeAddinUpdateTelemetrySession(std::string_view json) {
    return common::decodeJsonText<AddinUpdateTelemetrySession>(json);
}

}  // namespace tavit::addin::updates
