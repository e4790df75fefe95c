// Applications by bundle identifier: where one is installed, which of its processes run, asking them to
// quit, and opening a file with it. Which executable stands for an identifier is the table the owner
// hands in (the installed application's executable); running instances are the current user's processes
// whose executable is that file, found through /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/async/Clock.h"
#include "tavit/async/Task.h"

namespace tavit::platform::workspace {

// One running instance, named by its process id and the time it started, so that a later process that
// gets the same id is never taken for it.
class RunningApplication {
  public:
    RunningApplication(pid_t pid, std::uint64_t start_time, std::filesystem::path proc_root);

    pid_t process_identifier() const { return pid_; }

    // Asks the instance to quit (SIGTERM); false when it could not be signalled.
    bool terminate() const;
    // Ends it (SIGKILL).
    bool force_terminate() const;
    // True once it has ended: gone, ended and not yet reaped, or its id now names another process.
    bool is_terminated() const;

  private:
    bool signal(int number) const;

    pid_t pid_;
    std::uint64_t start_time_;
    std::filesystem::path proc_root_;
};

// Waits until every one of `instances` has ended, looking every `poll_interval` on `clock`: true once
// they all have (at once when they already have), false when `timeout` has passed first. Cancelling
// the awaiting task ends the wait with TaskCancelled.
async::Task<bool> wait_until_terminated(std::vector<RunningApplication> instances, async::Clock& clock,
                                        async::Clock::duration poll_interval, async::Clock::duration timeout);

class Applications {
  public:
    // bundle identifier -> the application's executable.
    explicit Applications(std::map<std::string, std::filesystem::path, std::less<>> executables,
                          std::filesystem::path proc_root = "/proc");

    // The applications installed in `folder`: each "<name>.app" there whose Contents/Info.plist names its
    // bundle identifier (CFBundleIdentifier) and its executable (CFBundleExecutable, a plain file name in
    // Contents/MacOS). A bundle that does not say both is passed over; of two with one identifier the first
    // in name order counts.
    static std::map<std::string, std::filesystem::path, std::less<>> installed_in(
        const std::filesystem::path& folder);

    // The executable of the installed application; nullopt when none is registered or it is not an
    // executable file.
    std::optional<std::filesystem::path> url_for_application(std::string_view bundle_identifier) const;
    // The current user's live processes of the application, in process id order.
    std::vector<RunningApplication> running_applications(std::string_view bundle_identifier) const;
    // Starts the application with `file` as its one argument and lets it run on; false when it is not
    // installed or cannot be started.
    bool open_file(const std::filesystem::path& file, std::string_view bundle_identifier) const;

    // Exposed for tests: the start time (field 22) of a /proc/<pid>/stat line, nullopt for a process
    // that has ended (state Z or X) or a malformed line.
    static std::optional<std::uint64_t> live_start_time(std::string_view stat_line);

  private:
    std::map<std::string, std::filesystem::path, std::less<>> executables_;
    std::filesystem::path proc_root_;
};

}  // namespace tavit::platform::workspace
