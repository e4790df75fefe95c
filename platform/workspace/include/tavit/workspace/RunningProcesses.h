// The processes of this machine as /proc lists them, and the requests one process can make of another.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace tavit::platform::workspace {

// The program file the calling process runs.
std::filesystem::path current_executable();

// The processes, in ascending process id order, whose program file is `executable` (the caller included
// when it runs that file). Processes whose program cannot be read (another user's) are passed over.
std::vector<pid_t> processes_running(const std::filesystem::path& executable);

// Asks the process to end in its usual way (the terminate signal, which it may handle). True when the
// request was delivered; it says nothing about whether or when the process ends.
bool request_termination(pid_t pid);

}  // namespace tavit::platform::workspace
