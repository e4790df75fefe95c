// The calling process's program, and asking another process to end. Finding the running instances of a
// program is Applications' job.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string_view>

namespace tavit::platform::workspace {

// The program file the calling process runs.
std::filesystem::path current_executable();

// Asks the process to end in its usual way (the terminate signal, which it may handle). True when the
// request was delivered; it says nothing about whether or when the process ends.
bool request_termination(pid_t pid);

// The calling process's descendants (at any depth: a sandbox starts its programs as grandchildren) whose
// program name, as the system shortens it to 15 characters, starts with `name`, each with its state letter
// as the system shows it ('T': stopped by a signal).
std::map<pid_t, char> descendant_processes(std::string_view name);

}  // namespace tavit::platform::workspace
