#include "tavit/app/utils/FullDiskAccessUtil.h"

#include <cerrno>
#include <set>
#include <system_error>

#include "tavit/async/SleepFor.h"
#include "tavit/http/HttpError.h"

namespace tavit::app::utils {

namespace {

namespace fs = std::filesystem;

// The error of the chain link `error` and the link behind it; false when `error` is not an exception
// object of its own (nothing to follow).
bool unwrap(const std::exception_ptr& error, const void** address, const std::system_error** posix,
            std::exception_ptr* next) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        *address = &exception;
        *posix = dynamic_cast<const std::system_error*>(&exception);
        if (const auto* nested = dynamic_cast<const std::nested_exception*>(&exception))
            *next = nested->nested_ptr();
        else if (const auto* http = dynamic_cast<const platform::http::HttpError*>(&exception))
            *next = http->underlying();
        return true;
    } catch (...) {
        return false;
    }
}

bool isPosixCategory(const std::error_category& category) {
    return category == std::generic_category() || category == std::system_category();
}

}  // namespace

const platform::log::Logger& FullDiskAccessUtil::logger() {
    static const platform::log::Logger log("FullDiskAccessUtil");
    return log;
}

void FullDiskAccessUtil::listDirectory(const fs::path& folder) {
    for (fs::directory_iterator entries(folder); entries != fs::directory_iterator(); ++entries) {
    }
}

FullDiskAccessProbeResult FullDiskAccessUtil::probeAndRegister(
    const std::vector<std::string_view>& appIdentifiers, const fs::path& homeDirectory,
    const DirectoryReader& directoryReader, const platform::log::Logger& log) {
    for (const std::string_view identifier : appIdentifiers) {
        const fs::path folder = homeDirectory / "Library" / "Containers" / std::string(identifier) / "";
        std::exception_ptr failure;
        try {
            directoryReader(folder);
            return FullDiskAccessProbeResult::granted();
        } catch (...) {
            failure = std::current_exception();
        }
        if (hasPosixError(failure, ENOENT))
            continue;
        if (isPermissionError(failure))
            return FullDiskAccessProbeResult::denied();
        std::string domain = "unknown";
        int code = 0;
        try {
            std::rethrow_exception(failure);
        } catch (const std::system_error& error) {
            domain = error.code().category().name();
            code = error.code().value();
        } catch (...) {
        }
        log.error("Unable to determine Full Disk Access. Error domain: " + domain +
                  ", code: " + std::to_string(code) + ".");
        return FullDiskAccessProbeResult::failed(failure);
    }
    log.warning("Unable to determine Full Disk Access because no probe directory exists.");
    return FullDiskAccessProbeResult::noProbeDirectory();
}

bool FullDiskAccessUtil::isPermissionError(const std::exception_ptr& error) {
    return hasPosixError(error, EPERM) || hasPosixError(error, EACCES);
}

bool FullDiskAccessUtil::hasPosixError(const std::exception_ptr& error, int code) {
    std::set<const void*> visited;
    std::exception_ptr link = error;
    while (link) {
        const void* address = nullptr;
        const std::system_error* posix = nullptr;
        std::exception_ptr next;
        if (!unwrap(link, &address, &posix, &next) || !visited.insert(address).second)
            return false;
        if (posix != nullptr && isPosixCategory(posix->code().category()) && posix->code().value() == code)
            return true;
        link = next;
    }
    return false;
}

bool FullDiskAccessUtil::openSystemSettings(const UrlOpener& openUrl, const platform::log::Logger& log) {
    const std::optional<platform::url::Url> url = platform::url::Url::parse(kSystemSettingsUrl);
    if (!url) {
        log.error("Unable to construct the Full Disk Access System Settings URL.");
        return false;
    }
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
    const std::vector<std::string_view> identifiers(kProbeAppIdentifiers.begin(), kProbeAppIdentifiers.end());
    for (;;) {
        co_await platform::async::sleep_for(clock, pollInterval);
        if (probeAndRegister(identifiers, homeDirectory, directoryReader, log).kind ==
            FullDiskAccessProbeResult::Kind::granted)
            co_return;
    }
}

}  // namespace tavit::app::utils
