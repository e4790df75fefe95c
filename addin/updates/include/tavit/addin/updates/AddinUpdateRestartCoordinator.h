// Restarts PowerPoint for an update the user agreed to install, and reopens afterwards the presentations
// that were open. Before PowerPoint quits it writes their names to the pending-reopen file, starts a small
// helper process that waits for PowerPoint to end and starts it again, and asks every running PowerPoint
// to quit; on the next start it reopens what the file lists.
//
// Everything here is synchronous and runs on the main thread, where PowerPoint's objects live.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/common/records/JsonCodingDeclarations.h"
#include "tavit/files/FileError.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::updates {

// The documents to reopen after an update restart, as every version of the library writes and reads them.
struct PendingReopenDocuments {
    // When the list was collected, in seconds since 2001-01-01 00:00:00 UTC, the reference date the file has
    // always used; kept as that number so that a rewritten list carries it over bit for bit.
    double createdAt = 0;
    std::vector<std::string> documents;
    // How many starts already tried the list and failed for at least one document.
    std::int64_t attemptCount = 0;

    friend bool operator==(const PendingReopenDocuments&, const PendingReopenDocuments&) = default;
};

PendingReopenDocuments decodeValue(const common::Json& value, const common::CodingPath& path,
                                   common::DecodeAs<PendingReopenDocuments>);
common::Json encodeValue(const PendingReopenDocuments& record);

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;
// A date as seconds since 2001-01-01 00:00:00 UTC.
double secondsSinceReferenceDate(std::chrono::system_clock::time_point date);

// The helper waits for PowerPoint's process to end (at most 120 one-second pauses; after that it deletes the
// pending-reopen file and gives up with exit status 1) and then starts PowerPoint again: through the
// desktop's launcher with PowerPoint's desktop entry, the one its bundle identifier names, when it has one,
// else by running the executable recorded when the restart was asked for. It reads its values only from the
// environment, never from its text.
inline constexpr std::string_view kRelaunchHelperScript =
    "attempt=0\n"
    "while kill -0 \"$TAVIT_PP_PID\" 2>/dev/null; do\n"
    "    if [ \"$attempt\" -ge 120 ]; then\n"
    "        /bin/rm -f \"$TAVIT_PP_REOPEN_PATH\"\n"
    "        exit 1\n"
    "    fi\n"
    "    sleep 1\n"
    "    attempt=$((attempt + 1))\n"
    "done\n"
    "if [ -n \"$TAVIT_PP_DESKTOP_ENTRY\" ]; then\n"
    "    exec /usr/bin/gio launch \"$TAVIT_PP_DESKTOP_ENTRY\"\n"
    "fi\n"
    "exec \"$TAVIT_PP_EXECUTABLE\"";

// How the helper starts PowerPoint again: its desktop entry when it has one, else its executable.
struct RelaunchTarget {
    std::optional<std::filesystem::path> desktopEntry;
    std::filesystem::path executable;
};

// A started relaunch helper.
struct RelaunchHelper {
    // Asks the helper to end; does not wait for it.
    std::function<void()> cancel;
};

// Starts `script` with "/bin/sh -c" as a detached process whose environment is this process's with
// TAVIT_PP_BUNDLE_ID, TAVIT_PP_PID, TAVIT_PP_REOPEN_PATH, TAVIT_PP_DESKTOP_ENTRY (empty without one) and
// TAVIT_PP_EXECUTABLE set. The script is a fixed text: the values reach it only as environment variables.
// Returns the helper's process id; nothing when it did not start.
std::optional<pid_t> startRelaunchHelperProcess(std::string_view script, const std::string& bundleIdentifier,
                                                pid_t powerPointProcess,
                                                const std::filesystem::path& reopenFile,
                                                const RelaunchTarget& target);

class AddinUpdateRestartCoordinator {
  public:
    using OpenPresentationPaths = std::function<std::optional<std::string>()>;
    using OpenPresentation = std::function<bool(const std::string&)>;
    using LaunchRelaunchHelper =
        std::function<std::optional<RelaunchHelper>(const std::string&, const std::filesystem::path&)>;
    using TerminateApplications = std::function<std::vector<bool>(const std::string&)>;

    // The two native operations come from the bridge layer, which sits above this one. The process
    // operations are the system's: the helper of kRelaunchHelperScript for this process, which starts the
    // application of the bundle identifier again by its desktop entry (else this process's executable), and
    // the desktop's quit request to the running instances of that application (DesktopApplications.h).
    AddinUpdateRestartCoordinator(std::filesystem::path cacheDirectory,
                                  OpenPresentationPaths getOpenPresentationPaths,
                                  OpenPresentation openPresentation);
    AddinUpdateRestartCoordinator(std::filesystem::path cacheDirectory,
                                  OpenPresentationPaths getOpenPresentationPaths,
                                  OpenPresentation openPresentation,
                                  LaunchRelaunchHelper launchRelaunchHelper,
                                  TerminateApplications terminateApplications);

    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }
    std::filesystem::path pendingReopenFile() const {
        return cacheDirectory_ / "pending-reopen-documents.json";
    }

    // Records the open presentations for the next start; fails with a restartPreparation error.
    UpdaterResult<void> storePendingReopenDocumentsForRestart();
    // Succeeds once every running PowerPoint accepted to quit; fails with a restartPreparation error.
    UpdaterResult<void> restartPowerPoint(const std::string& bundleIdentifier);
    // restartPowerPoint, its failure thrown as the AddinUpdaterError.
    void restartPowerPointOrThrow(const std::string& bundleIdentifier) {
        restartPowerPoint(bundleIdentifier).value();
    }
    // Reopens what an update restart left to reopen. A list it cannot read or write is logged and removed.
    void reopenPendingDocumentsIfNeeded();

    // Creates the folder and replaces the file atomically; gives back the file operation's failure, and
    // throws a record whose text cannot be made.
    platform::files::FileResult<void> writePendingReopenDocuments(const PendingReopenDocuments& record);
    // Removes the file; every failure is ignored.
    void clearPendingReopenDocuments();

    const platform::log::Logger& log() const { return log_; }

  private:
    platform::log::Logger log_;
    std::filesystem::path cacheDirectory_;
    OpenPresentationPaths getOpenPresentationPaths_;
    OpenPresentation openPresentation_;
    LaunchRelaunchHelper launchRelaunchHelper_;
    TerminateApplications terminateApplications_;
};

// The documents the native bridge's list names: split at line feeds, each trimmed, empty ones dropped and
// each name kept once where it first appears.
std::vector<std::string> pendingDocumentsFromNativeList(std::string_view text);

}  // namespace tavit::addin::updates
