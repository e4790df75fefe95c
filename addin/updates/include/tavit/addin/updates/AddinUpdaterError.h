// Every failure the updater's own code raises: the stage of the update flow it happened in, with the reason
// update telemetry reports, or a free message for failures without a reason of their own.
#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "tavit/addin/updates/UpdateFailure.h"
#include "tavit/files/FileError.h"
#include "tavit/log/Logger.h"
#include "tavit/result/Result.h"

namespace tavit::addin::updates {

class AddinUpdaterError : public std::exception {
  public:
    enum class Case {
        runtimeError,
        download,
        verification,
        staging,
        restartPreparation,
        installation,
        installationVerification,
    };

    static AddinUpdaterError runtimeError(std::string message);
    static AddinUpdaterError download(FailureReason reason);
    static AddinUpdaterError verification(FailureReason reason);
    static AddinUpdaterError staging(FailureReason reason);
    static AddinUpdaterError restartPreparation(FailureReason reason);
    static AddinUpdaterError installation(FailureReason reason);
    static AddinUpdaterError installationVerification(FailureReason reason);

    Case errorCase() const noexcept { return case_; }
    // The reason of the six reason-carrying cases; nothing for runtimeError.
    std::optional<FailureReason> reason() const noexcept;
    // runtimeError's message; empty for the other cases.
    const std::string& message() const noexcept;

    // What the error shows as its localized description: one text per case, whatever the reason, and
    // runtimeError's message itself.
    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // The stage and reason update telemetry reports. A runtimeError reports installationVerification /
    // unknown wherever it arose.
    TelemetryFailure telemetryFailure() const noexcept;

    // The form log lines print after " ERROR=": the case with its reason or message,
    // e.g. verification(invalidSignature) or runtimeError("...").
    std::string logDescription() const;

    friend bool operator==(const AddinUpdaterError& a, const AddinUpdaterError& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

  private:
    AddinUpdaterError(Case errorCase, std::variant<std::string, FailureReason> payload);

    Case case_;
    std::variant<std::string, FailureReason> payload_;
    std::string description_;
};

// What an updater step gives back: its value, or the updater error it failed with.
template <typename T>
using UpdaterResult = platform::Result<T, AddinUpdaterError>;

// `value()` of a failed UpdaterResult throws the updater error itself.
[[noreturn]] void throw_error(const AddinUpdaterError& error);

// The text a failure is logged with: an updater error's log description, else the error's own text.
std::string describeUpdaterFailure(const std::exception& error);
// Logs "<message> ERROR=<description>" as an error, with the description under the error key.
void logUpdaterFailure(const platform::log::Logger& log, const std::string& message,
                       const std::exception& error);
// The same for a file operation's failure, logged with its text.
void logUpdaterFailure(const platform::log::Logger& log, const std::string& message,
                       const platform::files::FileError& error);

}  // namespace tavit::addin::updates
