/*
 * Carries an updater failure as a case plus a payload, and turns it into text for people, log
 * lines and telemetry. The named factories pair runtimeError with a string and the other cases
 * with a FailureReason. The constructor and logDescription rely on that pairing, because they read
 * the string with std::get, which throws on a mismatch. Logging runs from logUpdaterFailure
 * through describeUpdaterFailure to logFailure, while FileError skips the middle step. The
 * switches have no default label, so a new case must be added to each of them by hand.
 */
#include "tavit/addin/updates/AddinUpdaterError.h"

#include "tavit/common/logmeta/LoggerMetadataKey.h"

namespace tavit::addin::updates {

namespace {

// Gives the fixed sentence for a stage. The constructor takes the runtimeError text from the
// payload instead, so the empty result is not used for that case.
std::string describe(AddinUpdaterError::Case errorCase) {
    using Case = AddinUpdaterError::Case;
    switch (errorCase) {
        case Case::runtimeError:
            break;
        case Case::download:
            return "Update download failed.";
        case Case::verification:
            return "Update verification failed.";
        case Case::staging:
            return "Update staging failed.";
        case Case::restartPreparation:
            return "Update restart preparation failed.";
        case Case::installation:
            return "Update installation failed.";
        case Case::installationVerification:
            return "Installed update verification failed.";
    }
    return {};
}

const char* caseName(AddinUpdaterError::Case errorCase) {
    using Case = AddinUpdaterError::Case;
    switch (errorCase) {
        case Case::runtimeError:
            return "runtimeError";
        case Case::download:
            return "download";
        case Case::verification:
            return "verification";
        case Case::staging:
            return "staging";
        case Case::restartPreparation:
            return "restartPreparation";
        case Case::installation:
            return "installation";
        case Case::installationVerification:
            return "installationVerification";
    }
    return "";
}

// Maps a case to the stage reported in telemetry. runtimeError has no stage of its own and shares
// the installationVerification fallback.
FailureStage stageOf(AddinUpdaterError::Case errorCase) {
    using Case = AddinUpdaterError::Case;
    switch (errorCase) {
        case Case::download:
            return FailureStage::download;
        case Case::verification:
            return FailureStage::verification;
        case Case::staging:
            return FailureStage::staging;
        case Case::restartPreparation:
            return FailureStage::restartPreparation;
        case Case::installation:
            return FailureStage::installation;
        case Case::runtimeError:
        case Case::installationVerification:
            break;
    }
    return FailureStage::installationVerification;
}

// message() returns a reference, so the empty result needs an object that outlives the call.
const std::string kNoMessage;

}  // namespace

AddinUpdaterError::AddinUpdaterError(Case errorCase, std::variant<std::string, FailureReason> payload)
    : case_(errorCase), payload_(std::move(payload)) {
    // Reads payload_ and not the parameter, which has already been moved from at this point.
    description_ = case_ == Case::runtimeError ? std::get<std::string>(payload_) : describe(case_);
}

AddinUpdaterError AddinUpdaterError::runtimeError(std::string message) {
    return AddinUpdaterError(Case::runtimeError, std::move(message));
}
AddinUpdaterError AddinUpdaterError::download(FailureReason reason) {
    return AddinUpdaterError(Case::download, reason);
}
AddinUpdaterError AddinUpdaterError::verification(FailureReason reason) {
    return AddinUpdaterError(Case::verification, reason);
}
AddinUpdaterError AddinUpdaterError::staging(FailureReason reason) {
    return AddinUpdaterError(Case::staging, reason);
}
AddinUpdaterError AddinUpdaterError::restartPreparation(FailureReason reason) {
    return AddinUpdaterError(Case::restartPreparation, reason);
}
AddinUpdaterError AddinUpdaterError::installation(FailureReason reason) {
    return AddinUpdaterError(Case::installation, reason);
}
AddinUpdaterError AddinUpdaterError::installationVerification(FailureReason reason) {
    return AddinUpdaterError(Case::installationVerification, reason);
}

std::optional<FailureReason> AddinUpdaterError::reason() const noexcept {
    // The pointer form of get_if yields null when the payload holds a string, so a runtimeError
    // gives nullopt without throwing. That suits a noexcept method.
    if (const auto* reason = std::get_if<FailureReason>(&payload_))
        return *reason;
    return std::nullopt;
}

const std::string& AddinUpdaterError::message() const noexcept {
    if (const auto* message = std::get_if<std::string>(&payload_))
        return *message;
    return kNoMessage;
}

TelemetryFailure AddinUpdaterError::telemetryFailure() const noexcept {
    // A runtimeError has no reason, so it is reported as installationVerification with the reason
    // unknown.
    return {stageOf(case_), reason().value_or(FailureReason::unknown)};
}

// Builds the case name followed by its payload in brackets: runtimeError("disk full") keeps the
// quotes around the message, whereas a reason is written as its bare name.
std::string AddinUpdaterError::logDescription() const {
    std::string text = caseName(case_);
    if (const auto* reason = std::get_if<FailureReason>(&payload_))
        return text + "(" + std::string(updates::caseName(*reason)) + ")";
    return text + "(\"" + std::get<std::string>(payload_) + "\")";
}

// Throws a copy whose type is AddinUpdaterError, the declared type of the parameter, so anything a
// derived class adds would be lost.
void throw_error(const AddinUpdaterError& error) {
    throw error;
}

std::string describeUpdaterFailure(const std::exception& error) {
    // The pointer cast gives null for other exception types, which then fall back to what(). An
    // updater error is logged with its case and reason, which is more than its plain sentence
    // tells.
    if (const auto* updaterError = dynamic_cast<const AddinUpdaterError*>(&error))
        return updaterError->logDescription();
    return error.what();
}

namespace {

void logFailure(const platform::log::Logger& log, const std::string& message,
                const std::string& description) {
    // The description goes into both the text and the metadata. "Check failed" with "timeout" logs
    // "Check failed ERROR=timeout", and the error key holds "timeout" alone.
    std::string text = message;
    text.append(" ERROR=").append(description);
    log.error(text, common::logmeta::metadata({{common::logmeta::LoggerMetadataKey::error, description}}));
}

}  // namespace

void logUpdaterFailure(const platform::log::Logger& log, const std::string& message,
                       const std::exception& error) {
    logFailure(log, message, describeUpdaterFailure(error));
}

void logUpdaterFailure(const platform::log::Logger& log, const std::string& message,
                       const platform::files::FileError& error) {
    logFailure(log, message, error.text());
}

}  // namespace tavit::addin::updates
