// The telemetry session of one update, from its detection to the check at the next start that the new
// library runs. It is stored as JSON across the PowerPoint restart an update needs, and the library the
// restart installed reads it back, so every build writes and reads this same form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/addin/updates/UpdateFailure.h"
#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::updates {

struct AddinUpdateTelemetrySession {
    // The result of an installation at shutdown that has not been reported yet.
    struct PendingInstallationOutcome {
        // Milliseconds since 1970.
        std::int64_t startedAt = 0;
        std::int64_t outcomeAt = 0;
        bool succeeded = false;
        // Written on success too.
        FailureStage failureStage = FailureStage::installation;
        FailureReason failureReason = FailureReason::unknown;

        friend bool operator==(const PendingInstallationOutcome&,
                               const PendingInstallationOutcome&) = default;
    };

    std::string id;
    std::string sourceVersion;
    std::string sourceBuild;
    std::string targetVersion;
    std::string targetBuild;
    bool notificationDisplayed = false;
    bool awaitingVerification = false;
    std::optional<PendingInstallationOutcome> pendingInstallationOutcome;

    friend bool operator==(const AddinUpdateTelemetrySession&, const AddinUpdateTelemetrySession&) = default;
};

// Every key is required except "pendingInstallationOutcome" (missing or null: none); inside an outcome all
// five are, and a stage or reason text outside the enumerations refuses the whole session.
AddinUpdateTelemetrySession::PendingInstallationOutcome decodeValue(
    const common::Json& value, const common::CodingPath& path,
    common::DecodeAs<AddinUpdateTelemetrySession::PendingInstallationOutcome>);
AddinUpdateTelemetrySession decodeValue(const common::Json& value, const common::CodingPath& path,
                                        common::DecodeAs<AddinUpdateTelemetrySession>);
common::Json encodeValue(const AddinUpdateTelemetrySession::PendingInstallationOutcome& outcome);
// The keys in declaration order; no "pendingInstallationOutcome" key when there is none.
common::Json encodeValue(const AddinUpdateTelemetrySession& session);

// The stored form: compact JSON text.
std::string encodeAddinUpdateTelemetrySession(const AddinUpdateTelemetrySession& session);
// Throws common::DecodingError for text that is not such a session.
AddinUpdateTelemetrySession decodeAddinUpdateTelemetrySession(std::string_view json);

}  // namespace tavit::addin::updates
