// The role one launch of the app plays, how it is chosen, and the relaunch of the installed copy with an
// explicit role.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>

#include "tavit/async/Task.h"
#include "tavit/system/Locations.h"

namespace tavit::app::shell {

class AppSettings;

enum class RunType { preInstall, install, standard, uninstall };

// The stored and command-line form, which is also the printed name: "preInstall", "install" ...
std::string_view rawValue(RunType runType);
// Exact, case-sensitive match of a raw value; any other text gives nullopt.
std::optional<RunType> runTypeFromRawValue(std::string_view text);

inline std::ostream& operator<<(std::ostream& out, RunType runType) {
    return out << rawValue(runType);
}

// The bundle sits at the top of the product's disk image: "<system root>/Volumes/Tavit/Tavit.app", or a
// volume named "Tavit" followed by a blank and a number, as the system names a second mount.
bool isRunningFromDiskImage(const std::filesystem::path& bundlePath,
                            const std::filesystem::path& volumesFolder);
// The system runs a quarantined bundle from such a randomised read-only place until it has been moved.
bool isTranslocated(const std::filesystem::path& bundlePath);

// A forced run type (settings or command line) wins; then an installation interrupted for Full Disk
// Access; then the bundle's location; else standard.
RunType resolveRunType(const AppSettings& settings, const std::filesystem::path& bundlePath,
                       const platform::system::Locations& locations);

// The executable of a bundle: "<bundle>/Contents/MacOS/Tavit".
std::filesystem::path bundleExecutable(const std::filesystem::path& bundlePath);

// Starts the app bundle at `installedAppPath` as a new process with exactly the two arguments "-RunType"
// and the run type's raw value; the caller keeps running. Started directly, never through a shell. Throws
// std::system_error with the system's error when the process cannot be started.
platform::async::Task<void> openInstalledApp(RunType runType, std::filesystem::path installedAppPath);

}  // namespace tavit::app::shell
