/*
 * Carries the list of open presentations across a restart of PowerPoint. restartPowerPoint stores
 * the list as JSON in the cache directory, starts a detached helper and only then asks PowerPoint
 * to quit; a helper or quit step that fails clears the list again. On a later start,
 * reopenPendingDocumentsIfNeeded reads the list, opens what it can and either removes the file or
 * writes back what failed. That one file is the only state the two sides share.
 */
#include "tavit/addin/updates/AddinUpdateRestartCoordinator.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <utility>

#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/files/FileManager.h"
#include "tavit/text/Trim.h"
#include "tavit/workspace/DesktopApplications.h"
#include "tavit/workspace/DetachedProcess.h"
#include "tavit/workspace/RunningProcesses.h"

namespace tavit::addin::updates {

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

bool hasWebScheme(std::string_view text) {
    std::string lower(text.substr(0, 8));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower.starts_with("https://") || lower.starts_with("http://");
}

std::optional<RelaunchHelper> launchSystemRelaunchHelper(const std::string& bundleIdentifier,
                                                         const fs::path& reopenFile) {
    const RelaunchTarget target{platform::workspace::desktop_entry_for(bundleIdentifier),
                                platform::workspace::current_executable()};
    // The process id handed over is that of the calling process, as this library runs inside
    // PowerPoint itself.
    const std::optional<pid_t> helper =
        startRelaunchHelperProcess(kRelaunchHelperScript, bundleIdentifier, ::getpid(), reopenFile, target);
    if (!helper)
        return std::nullopt;
    const pid_t pid = *helper;
    // The id is captured by value because the cancel function outlives this call.
    return RelaunchHelper{[pid] { platform::workspace::request_termination(pid); }};
}

}  // namespace

// The clock counts from 1970 while the stored dates count from 2001, so the distance between the
// two is subtracted. A moment ten seconds into 2001 gives 10.0, and one before 2001 is negative.
double secondsSinceReferenceDate(system_clock::time_point date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count() - kSecondsFrom1970To2001;
}

PendingReopenDocuments decodeValue(const common::Json& value, const common::CodingPath& path,
                                   common::DecodeAs<PendingReopenDocuments>) {
    const common::KeyedDecodingContainer container(value, path);
    PendingReopenDocuments record;
    record.createdAt = container.decode<double>("createdAt");
    record.documents = container.decode<std::vector<std::string>>("documents");
    // This is the one field that may be absent; a record without it counts as never attempted.
    record.attemptCount = container.decodeIfPresent<std::int64_t>("attemptCount").value_or(0);
    return record;
}

// The keys must stay the same as those decodeValue reads, or a list stored before the restart
// could not be read after it.
common::Json encodeValue(const PendingReopenDocuments& record) {
    common::KeyedEncodingContainer container;
    container.encode("createdAt", record.createdAt);
    container.encode("documents", record.documents);
    container.encode("attemptCount", record.attemptCount);
    return std::move(container).take();
}

// Splits the text at line breaks, trims each piece and keeps the first of any duplicates in the
// order given. For example, "a\n b \n\na" yields "a" and "b": the blank line is dropped and the
// second "a" is already there.
std::vector<std::string> pendingDocumentsFromNativeList(std::string_view text) {
    std::vector<std::string> documents;
    std::size_t start = 0;
    // The comparison includes the size itself, so an empty last piece is visited once and dropped.
    // Without a further line break, end becomes the size and start one more than it, which ends
    // the loop.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view piece =
            platform::text::trim_whitespace_and_newlines(text.substr(start, end - start));
        if (!piece.empty() && std::find(documents.begin(), documents.end(), piece) == documents.end())
            documents.emplace_back(piece);
        start = end + 1;
    }
    return documents;
}

// The values reach the script as environment variables and not as part of its text, so a path with
// spaces or quotes needs no shell escaping. The names set here are the ones the script has to
// read. The result is empty when no process could be started.
std::optional<pid_t> startRelaunchHelperProcess(std::string_view script, const std::string& bundleIdentifier,
                                                pid_t powerPointProcess, const fs::path& reopenFile,
                                                const RelaunchTarget& target) {
    const std::vector<std::string> environment = platform::workspace::current_environment_with({
        {"TAVIT_PP_BUNDLE_ID", bundleIdentifier},
        {"TAVIT_PP_PID", std::to_string(powerPointProcess)},
        {"TAVIT_PP_REOPEN_PATH", reopenFile.string()},
        {"TAVIT_PP_DESKTOP_ENTRY", target.desktopEntry ? target.desktopEntry->string() : std::string()},
        {"TAVIT_PP_EXECUTABLE", target.executable.string()},
    });
    return platform::workspace::spawn_detached("/bin/sh", {"-c", std::string(script)}, environment);
}

// Delegates to the other constructor with the steps that act on the real system: the detached
// shell helper and the quit request to the running applications.
AddinUpdateRestartCoordinator::AddinUpdateRestartCoordinator(fs::path cacheDirectory,
                                                             OpenPresentationPaths getOpenPresentationPaths,
                                                             OpenPresentation openPresentation)
    : AddinUpdateRestartCoordinator(std::move(cacheDirectory), std::move(getOpenPresentationPaths),
                                    std::move(openPresentation), &launchSystemRelaunchHelper,
                                    [](const std::string& bundleIdentifier) {
                                        return platform::workspace::request_quit(bundleIdentifier);
                                    }) {}

// Takes the helper launch and the quit request as functions, so that both can be replaced. An
// empty function is allowed and counts as a failure of its step: without a launcher or a
// terminator the restart is cancelled, and without openPresentation each document counts as not
// opened.
AddinUpdateRestartCoordinator::AddinUpdateRestartCoordinator(fs::path cacheDirectory,
                                                             OpenPresentationPaths getOpenPresentationPaths,
                                                             OpenPresentation openPresentation,
                                                             LaunchRelaunchHelper launchRelaunchHelper,
                                                             TerminateApplications terminateApplications)
    : log_("AddinUpdateRestartCoordinator"),
      cacheDirectory_(std::move(cacheDirectory)),
      getOpenPresentationPaths_(std::move(getOpenPresentationPaths)),
      openPresentation_(std::move(openPresentation)),
      launchRelaunchHelper_(std::move(launchRelaunchHelper)),
      terminateApplications_(std::move(terminateApplications)) {}

UpdaterResult<void> AddinUpdateRestartCoordinator::storePendingReopenDocumentsForRestart() {
    const std::optional<std::string> text =
        getOpenPresentationPaths_ ? getOpenPresentationPaths_() : std::nullopt;
    // No text means the open presentations could not be determined, which stops the restart; an
    // empty text means none is open, which is a success.
    if (!text) {
        log_.error("Updater: Failed to collect open presentations for restart.");
        return platform::fail(
            AddinUpdaterError::restartPreparation(FailureReason::presentationCaptureFailed));
    }
    PendingReopenDocuments record{secondsSinceReferenceDate(system_clock::now()),
                                  pendingDocumentsFromNativeList(*text), 0};
    log_.info("Updater: Collected open presentations for update restart. documentCount=" +
              std::to_string(record.documents.size()) + ".");
    // With nothing to reopen, a file left from an earlier restart has to go, or the next start
    // would open its documents.
    if (record.documents.empty()) {
        clearPendingReopenDocuments();
        return {};
    }
    constexpr const char* kStoreFailed = "Updater: Failed to store pending documents for reopen.";
    platform::files::FileResult<void> written;
    // Storing can fail in two ways, by an exception while the record is turned into text or by a
    // returned file error. Both end in the same updater error.
    try {
        written = writePendingReopenDocuments(record);
    } catch (const std::exception& error) {
        // The record's text (a path that is not UTF-8).
        logUpdaterFailure(log_, kStoreFailed, error);
        return platform::fail(AddinUpdaterError::restartPreparation(FailureReason::reopenStateWriteFailed));
    }
    if (!written) {
        logUpdaterFailure(log_, kStoreFailed, written.error());
        return platform::fail(AddinUpdaterError::restartPreparation(FailureReason::reopenStateWriteFailed));
    }
    return {};
}

// The order of the steps matters. The list must be on disk first, since the helper is given its
// path, and the helper must be running before the quit request, since this code ends together with
// PowerPoint. Success means only that the request was accepted, not that the process has gone.
UpdaterResult<void> AddinUpdateRestartCoordinator::restartPowerPoint(const std::string& bundleIdentifier) {
    log_.info("Updater: Preparing PowerPoint restart. bundleIdentifier=" + bundleIdentifier + ".");
    if (UpdaterResult<void> stored = storePendingReopenDocumentsForRestart(); !stored) {
        log_.error("Updater: Restart cancelled because open presentations could not be persisted.");
        return stored;
    }

    std::optional<RelaunchHelper> helper =
        launchRelaunchHelper_ ? launchRelaunchHelper_(bundleIdentifier, pendingReopenFile()) : std::nullopt;
    if (!helper) {
        log_.error("Updater: Restart cancelled because the relaunch helper could not be started.");
        clearPendingReopenDocuments();
        return platform::fail(AddinUpdaterError::restartPreparation(FailureReason::relaunchHelperFailed));
    }

    const std::vector<bool> results =
        terminateApplications_ ? terminateApplications_(bundleIdentifier) : std::vector<bool>{};
    const auto acceptedCount = std::count(results.begin(), results.end(), true);
    // Each application asked must have accepted. With results {true, false} the count is 1 of 2
    // and the restart is cancelled; an empty list, where no application was asked, is a refusal as
    // well.
    if (!results.empty() && acceptedCount == static_cast<std::ptrdiff_t>(results.size())) {
        log_.info(
            "Updater: PowerPoint termination accepted; relaunch helper is waiting for process exit. "
            "applicationCount=" +
            std::to_string(results.size()) + ".");
        return {};
    }
    log_.error(
        "Updater: Restart cancelled because PowerPoint termination was not accepted. applicationCount=" +
        std::to_string(results.size()) + ", acceptedCount=" + std::to_string(acceptedCount) + ".");
    // The helper is already running at this point, so it is told to stop, and the list is removed
    // so that a later ordinary start does not reopen these documents.
    if (helper->cancel)
        helper->cancel();
    clearPendingReopenDocuments();
    return platform::fail(AddinUpdaterError::restartPreparation(FailureReason::terminationRejected));
}

void AddinUpdateRestartCoordinator::reopenPendingDocumentsIfNeeded() {
    const fs::path file = pendingReopenFile();
    std::error_code existsError;
    // The overload with an error code does not throw; a file whose existence cannot be determined
    // is treated as absent.
    if (!fs::exists(file, existsError)) {
        log_.debug("Updater: No pending reopen file found on startup.");
        return;
    }
    constexpr const char* kProcessFailed = "Updater: Failed to process pending document reopen state.";
    // A list that cannot be read, decoded or written back, or a presentation that failed to open in a way
    // of its own: the list is given up so that the next start does not fail on it again.
    const auto giveUp = [this](const platform::files::FileError& error) {
        logUpdaterFailure(log_, kProcessFailed, error);
        clearPendingReopenDocuments();
    };
    const platform::files::FileResult<std::string> text =
        platform::files::FileManager::default_manager().contents(file);
    if (!text) {
        giveUp(text.error());
        return;
    }
    // The block also covers the calls to openPresentation_: an exception from one of them gives up
    // the whole list, including the documents not yet tried.
    try {
        const PendingReopenDocuments record = common::decodeJsonText<PendingReopenDocuments>(*text);
        log_.info("Updater: Reopening presentations after update restart. documentCount=" +
                  std::to_string(record.documents.size()) +
                  ", previousAttemptCount=" + std::to_string(record.attemptCount) + ".");
        if (record.documents.empty()) {
            clearPendingReopenDocuments();
            return;
        }
        // A count the system never writes (the largest integer) must not overflow: it is given up as it is.
        const std::int64_t attempt =
            record.attemptCount < INT64_MAX ? record.attemptCount + 1 : record.attemptCount;
        std::vector<std::string> failed;
        for (const std::string& document : record.documents) {
            if (openPresentation_ && openPresentation_(document))
                continue;
            // A web address may fail only because of its query, so it gets a second try without
            // it: "deck.pptx?web=1" at the end of the address becomes "deck.pptx". Other paths are
            // not cut, as a question mark can be part of a file name.
            const std::string_view trimmed = platform::text::trim_whitespace_and_newlines(document);
            const std::size_t query = trimmed.find('?');
            if (hasWebScheme(trimmed) && query != std::string_view::npos && query > 0 && openPresentation_ &&
                openPresentation_(std::string(trimmed.substr(0, query))))
                continue;
            // The document is kept as it was stored, query included, so that the next start can
            // try both forms again.
            failed.push_back(document);
        }
        if (failed.empty()) {
            log_.info("Updater: Reopened all pending presentations after update restart.");
            clearPendingReopenDocuments();
            return;
        }
        // A new list has count 0, so the first start with failures writes back 1, the second
        // writes back 2, and the third reaches attempt 3 and discards the rest. Only the failed
        // documents are written back, so those already opened are not opened again; createdAt
        // keeps its first value.
        if (attempt <= 2) {
            if (platform::files::FileResult<void> written =
                    writePendingReopenDocuments({record.createdAt, std::move(failed), attempt});
                !written)
                giveUp(written.error());
            return;
        }
        log_.error("Updater: Discarding " + std::to_string(failed.size()) +
                   " document reopen request(s) after " + std::to_string(attempt) + " failed attempts.");
        clearPendingReopenDocuments();
    } catch (const std::exception& error) {
        logUpdaterFailure(log_, kProcessFailed, error);
        clearPendingReopenDocuments();
    }
}

// Creates the cache directory before writing, as it may not exist yet. File errors are returned,
// but turning the record into text can throw, so callers have to handle both. The text is complete
// before the write begins, and an exception therefore leaves an existing file as it was.
platform::files::FileResult<void> AddinUpdateRestartCoordinator::writePendingReopenDocuments(
    const PendingReopenDocuments& record) {
    platform::files::FileManager& files = platform::files::FileManager::default_manager();
    if (platform::files::FileResult<void> made = files.create_directory(cacheDirectory_, true); !made)
        return made;
    const std::string bytes = encodeValue(record).dump();
    return files.write_atomically(pendingReopenFile(), bytes);
}

// May be called when there is no file, which fs::remove does not treat as an error. Other errors
// are ignored too, as the callers have nothing further to do about them; a file that could not be
// removed is then read again at the next start.
void AddinUpdateRestartCoordinator::clearPendingReopenDocuments() {
    std::error_code ignored;
    fs::remove(pendingReopenFile(), ignored);
}

}  // namespace tavit::addin::updates
