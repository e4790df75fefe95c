// Temporary log folders, a scripted save panel and a captured log for the log-gathering tests.
#pragma once

#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavit/app/ui/GatherLogsUtil.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/webview/FilePanels.h"

namespace tavit::app::ui::testing {

namespace fs = std::filesystem;

// Answers each request with `answer`, at once or, when `deferred`, only when the test calls finish().
class ScriptedSavePanel final : public platform::webview::SavePanel {
  public:
    using Completion = std::function<void(std::optional<fs::path>)>;

    std::optional<fs::path> answer;
    bool deferred = false;
    std::vector<platform::webview::SavePanelRequest> shown;
    void run(const platform::webview::SavePanelRequest& request, Completion completion) override {
        shown.push_back(request);
        if (deferred) {
            pending_ = std::move(completion);
            return;
        }
        completion(answer);
    }
    // The user closes the deferred panel with `answer`.
    void finish() { std::exchange(pending_, nullptr)(answer); }

  private:
    Completion pending_;
};

class LogFolders {
  public:
    LogFolders() {
        std::string pattern = (fs::temp_directory_path() / "tavit-logs-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(appLogs());
        fs::create_directories(addinLogs());
        fs::create_directories(saved());
    }
    ~LogFolders() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    LogFolders(const LogFolders&) = delete;
    LogFolders& operator=(const LogFolders&) = delete;

    fs::path appLogs() const { return root_ / "home" / "Library" / "Logs" / "Tavit" / "TFM"; }
    fs::path addinLogs() const {
        return root_ / "home" / "Library" / "Containers" / "com.microsoft.Powerpoint" / "Data" / "Library" /
               "Logs" / "Tavit" / "TFM" / "powerpoint-addin";
    }
    // Where the user saves archives.
    fs::path saved() const { return root_ / "My Logs"; }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The entries' names in archive order; empty when the file is no archive.
    static std::vector<std::string> entries(const fs::path& archive) {
        int code = 0;
        zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &code);
        std::vector<std::string> names;
        if (zip == nullptr)
            return names;
        for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
            names.emplace_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
        zip_discard(zip);
        return names;
    }

  private:
    fs::path root_;
};

}  // namespace tavit::app::ui::testing
