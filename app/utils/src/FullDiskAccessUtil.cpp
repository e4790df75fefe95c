/*
 * Infers Full Disk Access from an attempt to list another application's container, and sorts the
 * errors into missing folder, refusal and unexpected failure. The waiting task repeats that probe
 * after each pause until it is granted; opening the settings pane is a separate step that it does
 * not trigger.
 */
#include "tavit/app/utils/FullDiskAccessUtil.h"

#include <cerrno>

#include "tavit/async/SleepFor.h"

namespace tavit::app::utils {

namespace fs = std::filesystem;

const platform::log::Logger& FullDiskAccessUtil::logger() {
    static const platform::log::Logger log("FullDiskAccessUtil");
    return log;
}

void FullDiskAccessUtil::listDirectory(const fs::path& folder) {
    // The empty body is enough: opening and advancing both throw on error, and the probe catches
    // that as a system_error.
    for (fs::directory_iterator entries(folder); entries != fs::directory_iterator(); ++entries) {
    }
}

FullDiskAccessProbeResult FullDiskAccessUtil::probeAndRegister(
    const std::vector<std::string_view>& appIdentifiers, const fs::path& homeDirectory,
    const DirectoryReader& directoryReader, const platform::log::Logger& log) {
    for (const std::string_view identifier : appIdentifiers) {
        const fs::path folder = homeDirectory / "Library" / "Containers" / std::string(identifier) / "";
        try {
            directoryReader(folder);
            return FullDiskAccessProbeResult::granted();
        } catch (const std::system_error& error) {
            // A missing folder says nothing about permission, so the next one is tried. If Mail's
            // is missing and Safari's is refused, the answer is denied and Stocks is not tried.
            if (hasPosixError(error.code(), ENOENT))
                continue;
            if (isPermissionError(error.code()))
                return FullDiskAccessProbeResult::denied();
            log.error("Unable to determine Full Disk Access. Error domain: " +
                      std::string(error.code().category().name()) +
                      ", code: " + std::to_string(error.code().value()) + ".");
            return FullDiskAccessProbeResult::failed(error);
        }
    }
    log.warning("Unable to determine Full Disk Access because no probe directory exists.");
    return FullDiskAccessProbeResult::noProbeDirectory();
}

bool FullDiskAccessUtil::isPermissionError(const std::error_code& error) {
    return hasPosixError(error, EPERM) || hasPosixError(error, EACCES);
}

bool FullDiskAccessUtil::hasPosixError(const std::error_code& error, int code) {
    // The category is checked too, because the same number in another category can mean a
    // different error.
    return (error.category() == std::generic_category() || error.category() == std::system_category()) &&
           error.value() == code;
}

bool FullDiskAccessUtil::openSystemSettings(const UrlOpener& openUrl, const platform::log::Logger& log) {
    const std::optional<platform::url::Url> url = platform::url::Url::parse(kSystemSettingsUrl);
    if (!url) {
        log.error("Unable to construct the Full Disk Access System Settings URL.");
        return false;
    }
    // Calling an empty std::function would throw, so a missing opener is reported as a failure to
    // open.
    if (!openUrl || !openUrl(*url)) {
        log.warning("Unable to open Full Disk Access in System Settings.");
        return false;
    }
    return true;
}

platform::async::Task<void> FullDiskAccessUtil::waitForAccess(platform::async::Clock& clock,
                                                              platform::async::Clock::duration pollInterval,
                                                              fs::path homeDirectory,
                                                              DirectoryReader directoryReader,
                                                              platform::log::Logger log) {
    // The views point to string literals, so they stay valid while the coroutine is suspended.
    const std::vector<std::string_view> identifiers(kProbeAppIdentifiers.begin(), kProbeAppIdentifiers.end());
    for (;;) {
        co_await platform::async::sleep_for(clock, pollInterval);
        // Denied, no folder and unexpected failure all lead to another round; the last two also
        // log each time.
        if (probeAndRegister(identifiers, homeDirectory, directoryReader, log).kind ==
            FullDiskAccessProbeResult::Kind::granted)
            co_return;
    }
}

}  // namespace tavit::app::utils
