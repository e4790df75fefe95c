// The calling process's program, and asking another process to end. Finding the running instances of a
// program is Applications' job.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace tavit::platform::workspace {

// The program file the calling process runs.
std::filesystem::path current_executable();

// Asks the process to end in its usual way (the terminate signal, which it may handle). True when the
// request was delivered; it says nothing about whether or when the process ends.
bool request_termination(pid_t pid);

}  // namespace tavit::platform::workspace
