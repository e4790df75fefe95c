// The calling process's program, and asking another process to end. Finding the running instances of a
// program is Applications' job.
#pragma once

#include <sys/types.h>

#include <compare>
#include <filesystem>
#include <map>
#include <set>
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

// One process, named so that a later process that is given the same id is not taken for it: its id and
// when it started (in clock ticks after the system's start).
struct ProcessIdentity {
    pid_t pid = 0;
    unsigned long long start = 0;
    auto operator<=>(const ProcessIdentity&) const = default;
};

// The calling process's children as they stand.
std::set<ProcessIdentity> child_processes();

// A descendant of the calling process: its state letter and the calling process's child it descends from
// (itself, when it is a child).
struct DescendantProcess {
    char state = '?';
    ProcessIdentity child;
};
// The same descendants as descendant_processes(), each with the child it descends from.
std::map<pid_t, DescendantProcess> descendant_processes_by_child(std::string_view name);

// Lets a process that a signal stopped run again. True when the signal was delivered.
bool continue_process(pid_t pid);

}  // namespace tavit::platform::workspace
