// Gathers the diagnostic files of the app and of the add-in into one ZIP archive that the user saves
// where they like: everything below the app's log root at its path relative to the root, and the files
// directly inside the add-in's log folder under "powerpoint-addin/". The outcome shows only in the log.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <gsl/pointers>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/functional/RequiredFunction.h"
#include "tavit/log/Logger.h"
#include "tavit/webview/FilePanels.h"

namespace tavit::app::ui {

class GatherLogsUtil : public std::enable_shared_from_this<GatherLogsUtil> {
  public:
    // One item directly inside a folder; `type` is unset when it could not be read.
    struct FolderEntry {
        std::filesystem::path path;
        std::optional<std::filesystem::file_type> type;
    };
    using ListFolder = std::function<std::vector<FolderEntry>(const std::filesystem::path&)>;

    // What the util needs: the executors, the save panel and the clock, which leaving out does not compile
    // (the panel is a non-null owner, the clock a required function), and the two folders.
    struct Dependencies {
        platform::async::Executor& main;
        // Where the archive is written, off the main thread.
        platform::async::Executor& utility;
        platform::async::AsyncScope& scope;
        // The system's save panel; it answers on the main thread, whenever the user is done with it.
        gsl::not_null<std::shared_ptr<platform::webview::SavePanel>> savePanel;
        // The app's log root ("Library/Logs/Tavit/TFM") and the add-in's log folder in PowerPoint's
        // container.
        std::filesystem::path appLogsDirectory;
        std::filesystem::path addinLogsDirectory;
        // The wall clock the archive is named by.
        platform::RequiredFunction<std::chrono::system_clock::time_point()> now;
    };

    // What a test may put in place; each absence has its meaning, settled once when the util is made.
    struct Optional {
        // Empty: the file system's listing, which throws std::filesystem::filesystem_error.
        ListFolder listFolder = {};
        // Empty: a logger labelled "GatherLogsUtil".
        std::optional<platform::log::Logger> log = {};
    };

    static std::shared_ptr<GatherLogsUtil> make(Dependencies dependencies, Optional optional);

    // "TavitLogs_" + whole seconds since 1970 + ".zip".
    static std::string archiveFileName(std::chrono::system_clock::time_point now);
    // The location as a file URL ("file:///Users/a/My%20Logs.zip"), as log lines show it.
    static std::string locationText(const std::filesystem::path& location);
    // The entries directly inside `folder`, with their types not following links. Throws
    // std::filesystem::filesystem_error when the folder cannot be listed.
    static std::vector<FolderEntry> listFolderContents(const std::filesystem::path& folder);

    // The title of the save panel, which the cancel line names too.
    static constexpr const char* kSavePanelTitle = "Save Tavit logs";
    static constexpr const char* kArchiveMimeType = "application/zip";

    // On the main thread: returns at once; the panel and the archive follow in tasks.
    void gatherLogs();
    // "Save Tavit logs", ZIP archives only, folders may be made, `defaultName` proposed. On the main thread:
    // the location the user chose, or nullopt when they cancelled or the panel gave none.
    platform::async::Task<std::optional<std::filesystem::path>> showSavePanel(std::string defaultName);
    // Makes the archive of the app's logs, adds the add-in's, and only then moves it to `at` in one step,
    // replacing whatever was there (the save panel had the user confirm that): an existing archive is
    // replaced whole, never added to, and stays as it was when the new one cannot be made. Never fails
    // towards its caller: failures are logged.
    void createLogsArchive(const std::filesystem::path& at);
    // Adds the add-in's log files to the existing archive at `toArchive`; what was added before a failure
    // stays. Never fails towards its caller.
    void addAddinLogs(const std::filesystem::path& toArchive);

    const platform::log::Logger& log() const { return log_; }

  private:
    GatherLogsUtil(Dependencies dependencies, Optional optional);
    // Adds to the archive at `archive`; the log lines name `shownAs`, the location the user chose.
    void addAddinLogs(const std::filesystem::path& archive, const std::filesystem::path& shownAs);

    Dependencies deps_;
    ListFolder listFolder_;
    platform::log::Logger log_;
};

}  // namespace tavit::app::ui
