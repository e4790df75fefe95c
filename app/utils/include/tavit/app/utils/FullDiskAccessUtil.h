// Whether the app may read the protected containers of other applications (Full Disk Access), told by
// listing one of them; which errors mean missing permission; opening the settings pane where the user
// grants it; and waiting until it has been granted.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tavit/async/Clock.h"
#include "tavit/async/Task.h"
#include "tavit/log/Logger.h"
#include "tavit/url/Url.h"

namespace tavit::app::utils {

struct FullDiskAccessProbeResult {
    enum class Kind { granted, denied, noProbeDirectory, failed };

    Kind kind = Kind::granted;
    // The unexpected error of `failed`: its code and its description.
    std::error_code code;
    std::string errorText;

    static FullDiskAccessProbeResult granted() { return {Kind::granted, {}, {}}; }
    static FullDiskAccessProbeResult denied() { return {Kind::denied, {}, {}}; }
    static FullDiskAccessProbeResult noProbeDirectory() { return {Kind::noProbeDirectory, {}, {}}; }
    static FullDiskAccessProbeResult failed(const std::system_error& error) {
        return {Kind::failed, error.code(), error.what()};
    }
};

class FullDiskAccessUtil {
  public:
    static constexpr std::array<std::string_view, 3> kProbeAppIdentifiers = {
        "com.apple.mail", "com.apple.Safari", "com.apple.stocks"};
    static constexpr const char* kSystemSettingsUrl =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
    static constexpr std::chrono::seconds kPollInterval{1};
    static constexpr std::int64_t kRequiredMajorVersion = 27;

    // Lists a folder; throws std::filesystem::filesystem_error (a std::system_error) when it cannot.
    using DirectoryReader = std::function<void(const std::filesystem::path&)>;
    using UrlOpener = std::function<bool(const platform::url::Url&)>;

    // The file system's listing of the folder's entries.
    static void listDirectory(const std::filesystem::path& folder);

    // Lists "<home>/Library/Containers/<identifier>" for each identifier in turn: the first listable one
    // answers granted, the first refused one denied; missing folders are passed over.
    static FullDiskAccessProbeResult probeAndRegister(const std::vector<std::string_view>& appIdentifiers,
                                                      const std::filesystem::path& homeDirectory,
                                                      const DirectoryReader& directoryReader = listDirectory,
                                                      const platform::log::Logger& log = logger());

    // EPERM or EACCES.
    static bool isPermissionError(const std::error_code& error);
    // The POSIX error `code` (of the generic or the system category).
    static bool hasPosixError(const std::error_code& error, int code);

    static bool openSystemSettings(const UrlOpener& openUrl, const platform::log::Logger& log = logger());

    // Probes every `pollInterval` on `clock` (the first time one interval after the start) until access is
    // granted; ends with TaskCancelled when its task is cancelled.
    static platform::async::Task<void> waitForAccess(platform::async::Clock& clock,
                                                     platform::async::Clock::duration pollInterval,
                                                     std::filesystem::path homeDirectory,
                                                     DirectoryReader directoryReader,
                                                     platform::log::Logger log = logger());

    // "FullDiskAccessUtil", made on first use.
    static const platform::log::Logger& logger();
};

}  // namespace tavit::app::utils
