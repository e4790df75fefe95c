/*
 * Decides which flow a launch should take and starts the installed app with a chosen run type. The
 * decision combines a stored setting, a pending resumption and the place the bundle runs from. The
 * text form of a run type serves both for reading that setting and for the option passed to the
 * new process.
 */
#include "tavit/app/shell/RunType.h"

#include <spawn.h>

#include <array>
#include <cerrno>
#include <regex>
#include <string>
#include <system_error>

#include "tavit/app/shell/AppSettings.h"

extern char** environ;

namespace tavit::app::shell {

namespace fs = std::filesystem;

std::string_view rawValue(RunType runType) {
    switch (runType) {
        case RunType::preInstall:
            return "preInstall";
        case RunType::install:
            return "install";
        case RunType::standard:
            return "standard";
        case RunType::uninstall:
            return "uninstall";
    }
    return "standard";
}

// Compares against rawValue itself, so the two directions cannot disagree. A new run type must be
// added to this list too.
std::optional<RunType> runTypeFromRawValue(std::string_view text) {
    for (RunType runType : {RunType::preInstall, RunType::install, RunType::standard, RunType::uninstall}) {
        if (rawValue(runType) == text) {
            return runType;
        }
    }
    return std::nullopt;
}

bool isRunningFromDiskImage(const fs::path& bundlePath, const fs::path& volumesFolder) {
    // The pattern is anchored at both ends on the path below the volumes folder, which is "/Volumes" on a
    // real system root.
    static const std::regex kBelowVolumes("Tavit( [0-9]*)?/Tavit\\.app");
    std::string prefix = volumesFolder.lexically_normal().string();
    // The closing slash keeps a sibling such as "/VolumesOld" from passing as the volumes folder.
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    const std::string path = bundlePath.string();
    // Below "/Volumes/", "Tavit/Tavit.app" and "Tavit 1/Tavit.app" match, while "Tavit
    // 1/Other/Tavit.app" does not.
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           std::regex_match(path.begin() + static_cast<std::ptrdiff_t>(prefix.size()), path.end(),
                            kBelowVolumes);
}

bool isTranslocated(const fs::path& bundlePath) {
    return bundlePath.string().find("/AppTranslocation/") != std::string::npos;
}

// The first rule that applies wins: a forced type, then a resumed install, then the place of the
// bundle. A resumed install started from a disk image is therefore install, not preInstall.
RunType resolveRunType(const AppSettings& settings, const fs::path& bundlePath,
                       const platform::system::Locations& locations) {
    const std::optional<RunType> forced = settings.runType();
    const bool resumeInstall = settings.resumeInstallAfterFullDiskAccess();
    const bool fromDiskImage = isRunningFromDiskImage(bundlePath, locations.volumes());
    const bool translocated = isTranslocated(bundlePath);
    if (forced) {
        return *forced;
    }
    if (resumeInstall) {
        return RunType::install;
    }
    if (fromDiskImage || translocated) {
        return RunType::preInstall;
    }
    return RunType::standard;
}

fs::path bundleExecutable(const fs::path& bundlePath) {
    return bundlePath / "Contents" / "MacOS" / "Tavit";
}

platform::async::Task<void> openInstalledApp(RunType runType, fs::path installedAppPath) {
    const std::string executable = bundleExecutable(installedAppPath).string();
    std::string option = std::string("-") + kRunTypeKey;
    std::string value(rawValue(runType));
    // The list needs a closing null pointer, and posix_spawn does not modify the strings, which is
    // why the const_cast is acceptable.
    std::array<char*, 4> argv{const_cast<char*>(executable.c_str()), option.data(), value.data(), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns its error number instead of setting errno.
    if (error != 0) {
        throw std::system_error(error, std::generic_category(),
                                "Unable to open " + installedAppPath.string());
    }
    co_return;
}

}  // namespace tavit::app::shell
