/*
 * Asks the user where to save the logs and writes a zip there with the app's logs and, where they
 * can be read, the add-in's. gatherLogs spawns the dialog on the main executor; once a location is
 * chosen, createLogsArchive runs on the utility executor, builds a partial file, adds the add-in
 * logs and renames the file into place. Archive failures are logged, not returned. The tasks share
 * ownership of the object, but hold the scope and the utility executor as plain pointers, so those
 * two must outlive them.
 */
#include "tavit/app/ui/GatherLogsUtil.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <system_error>
#include <utility>

#include "tavit/async/OneShot.h"
#include "tavit/async/Task.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/url/UrlComponents.h"
#include "tavit/zip/ZipArchive.h"

namespace tavit::app::ui {

namespace fs = std::filesystem;
using common::logmeta::LoggerMetadataKey;

namespace {

constexpr std::size_t kAddinLogBlockSize = 16384;

platform::log::Metadata errorMetadata(const platform::zip::ZipError& error) {
    return common::logmeta::metadata({{LoggerMetadataKey::error, error.text()}});
}

// Both codes count as a refusal, since the system may deny a read with EACCES or with EPERM.
bool isPermissionDenied(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

platform::async::Task<void> writeArchive(std::shared_ptr<GatherLogsUtil> util, fs::path location) {
    util->createLogsArchive(location);
    co_return;
}

platform::async::Task<void> askAndWrite(std::shared_ptr<GatherLogsUtil> util, std::string name,
                                        platform::async::Executor* utility,
                                        platform::async::AsyncScope* scope) {
    const std::optional<fs::path> location = co_await util->showSavePanel(std::move(name));
    if (!location) {
        util->log().info("User cancelled the \"Save Tavit logs\" dialog.");
        co_return;
    }
    // Not awaited: the archive is written off the main thread while the app goes on.
    scope->spawn(*utility, writeArchive(util, *location));
}

}  // namespace

// Creates the object in a shared_ptr, which gatherLogs needs for shared_from_this.
std::shared_ptr<GatherLogsUtil> GatherLogsUtil::make(Dependencies dependencies, Optional optional) {
    return std::shared_ptr<GatherLogsUtil>(new GatherLogsUtil(std::move(dependencies), std::move(optional)));
}

GatherLogsUtil::GatherLogsUtil(Dependencies dependencies, Optional optional)
    : deps_(std::move(dependencies)),
      listFolder_(optional.listFolder ? std::move(optional.listFolder) : &GatherLogsUtil::listFolderContents),
      log_(optional.log ? *std::move(optional.log) : platform::log::Logger("GatherLogsUtil")) {}

// Uses whole seconds since the epoch, rounded down: 1700000000.9 gives TavitLogs_1700000000.zip.
std::string GatherLogsUtil::archiveFileName(std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    return "TavitLogs_" + std::to_string(seconds) + ".zip";
}

std::string GatherLogsUtil::locationText(const fs::path& location) {
    const std::string path = fs::absolute(location).lexically_normal().string();
    return "file://" + platform::url::percent_encode(path, [](unsigned char c) {
               return std::isalnum(c) != 0 ||
                      std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) !=
                          std::string_view::npos;
           });
}

// A link is listed as a link, because symlink_status does not follow it. An entry whose status
// cannot be read stays in the list without a type. A folder that cannot be opened throws, which
// addAddinLogs catches.
std::vector<GatherLogsUtil::FolderEntry> GatherLogsUtil::listFolderContents(const fs::path& folder) {
    std::vector<FolderEntry> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::error_code error;
        const fs::file_status status = entry.symlink_status(error);
        entries.push_back({entry.path(), error ? std::nullopt : std::optional(status.type())});
    }
    // The directory iterator promises no order, so sorting by path makes the archive's order
    // repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
    return entries;
}

void GatherLogsUtil::gatherLogs() {
    const std::string name = archiveFileName(deps_.now());
    deps_.scope.spawn(deps_.main, askAndWrite(shared_from_this(), name, &deps_.utility, &deps_.scope));
}

// OneShot turns the panel's callback into something to await: the completion holds a copy of
// answer, and resuming that copy wakes the wait below. An empty path comes out as nullopt, which
// the caller treats as a cancelled dialog.
platform::async::Task<std::optional<fs::path>> GatherLogsUtil::showSavePanel(std::string defaultName) {
    platform::webview::SavePanelRequest request;
    request.title = kSavePanelTitle;
    request.can_create_directories = true;
    request.allowed_mime_type = kArchiveMimeType;
    request.suggested_filename = std::move(defaultName);
    platform::async::OneShot<std::optional<fs::path>> answer;
    std::function<void(std::optional<fs::path>)> completion =
        [answer](std::optional<fs::path> chosen) mutable { answer.resume(std::move(chosen)); };
    deps_.savePanel->run(request, std::move(completion));
    std::optional<fs::path> location = co_await answer;
    if (location && location->empty()) {
        co_return std::nullopt;
    }
    co_return location;
}

// Nothing is written to the location itself until the final rename, so an older file there stays
// intact up to that point. A failure with the add-in logs does not stop the rename.
void GatherLogsUtil::createLogsArchive(const fs::path& at) {
    // Beside the location, so that the finished archive moves over it in one rename on the same volume.
    static std::atomic<unsigned> made{0};
    // For TavitLogs_5.zip in process 321 the first call gives .TavitLogs_5.zip.321-0.partial. The
    // process id keeps running processes apart, and the counter keeps calls within one process
    // apart.
    std::string partialName = ".";
    partialName.append(at.filename().string())
        .append(".")
        .append(std::to_string(::getpid()))
        .append("-")
        .append(std::to_string(made.fetch_add(1)))
        .append(".partial");
    const fs::path partial = at.parent_path() / partialName;
    std::error_code ignored;
    fs::remove(partial, ignored);
    if (const platform::zip::ZipResult<void> made =
            platform::zip::create_archive_from_folder(partial, deps_.appLogsDirectory)) {
        log_.info("Archive with TFM logs has been successfully created at " + locationText(at) + ".");
    } else {
        log_.error(
            "Unable to create the archive at " + locationText(at) + "." + " ERROR=" + made.error().text(),
            errorMetadata(made.error()));
    }
    // Tried even when the step above failed. The entries go into the partial file, while the
    // messages name the place the user chose.
    addAddinLogs(partial, at);
    if (!fs::exists(partial, ignored)) {
        return;
    }
    std::error_code moved;
    fs::rename(partial, at, moved);
    if (moved) {
        log_.error("Unable to create the archive at " + locationText(at) + "." + " ERROR=" + moved.message());
        fs::remove(partial, ignored);
    }
}

void GatherLogsUtil::addAddinLogs(const fs::path& toArchive) {
    addAddinLogs(toArchive, toArchive);
}

void GatherLogsUtil::addAddinLogs(const fs::path& archivePath, const fs::path& toArchive) {
    platform::zip::ZipResult<platform::zip::ZipUpdater> archive =
        platform::zip::ZipUpdater::open(archivePath);
    if (!archive) {
        log_.error("Unable to access the archive at " + locationText(toArchive) + "." +
                       " ERROR=" + archive.error().text(),
                   errorMetadata(archive.error()));
        return;
    }
    // The first failure; what was added before it stays in the archive.
    struct Failure {
        std::string text;
        bool permissionDenied;
    };
    std::optional<Failure> failure;
    const auto note = [&failure](const std::string& text, const std::error_code& code) {
        // Later failures are dropped, so a commit that also fails does not hide the first cause.
        if (!failure)
            failure = Failure{text, isPermissionDenied(code)};
    };
    const auto noteZip = [&note](const platform::zip::ZipResult<void>& step) {
        if (!step)
            note(step.error().text(), step.error().system());
        return static_cast<bool>(step);
    };
    try {
        const std::vector<FolderEntry> entries = listFolder_(deps_.addinLogsDirectory);
        if (entries.empty()) {
            return;
        }
        for (const FolderEntry& entry : entries) {
            // Folders, links and entries without a type are left out; an empty optional does not
            // equal regular.
            if (entry.type != fs::file_type::regular) {
                continue;
            }
            // Entries go into one folder by file name alone: /logs/a.log becomes
            // powerpoint-addin/a.log. The first one that fails ends the loop.
            if (!noteZip(archive->add_file("powerpoint-addin/" + entry.path.filename().string(), entry.path,
                                           kAddinLogBlockSize)))
                break;
        }
    } catch (const std::system_error& error) {
        // A filesystem_error is a system_error, so a folder that cannot be listed ends up here
        // with its code.
        note(error.what(), error.code());
    }
    // Also after a failure.
    noteZip(archive->commit());
    if (!failure) {
        return;
    }
    const std::string message =
        "Unable to add add-in logs to the archive at " + locationText(toArchive) + ".";
    const platform::log::Metadata metadata =
        common::logmeta::metadata({{LoggerMetadataKey::error, failure->text}});
    // The level follows the first failure's code: a denied permission is a warning, anything else
    // an error.
    if (failure->permissionDenied) {
        log_.warning(
            message + " Permission denied to read the add-in logs directory." + " ERROR=" + failure->text,
            metadata);
    } else {
        log_.error(message + " ERROR=" + failure->text, metadata);
    }
}

}  // namespace tavit::app::ui
