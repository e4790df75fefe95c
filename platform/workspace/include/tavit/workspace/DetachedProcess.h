// Starting a program that outlives its starter: the started process is not the caller's child (an
// intermediate process that is reaped at once hands it to the system's reaper) and runs in its own session,
// so neither the caller's end nor a signal to the caller's process group ends it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavit::platform::workspace {

// Starts `program` (an absolute path, never looked up and never run through a shell by this call) with
// `arguments` (the program's own name comes first by itself) and the environment entries "NAME=value".
// Returns the started process's id once the program runs; nothing when it could not be started.
// Standard input, output and error are the caller's.
std::optional<pid_t> spawn_detached(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment);

// The calling process's environment with the given variables added or replaced, as "NAME=value" entries.
std::vector<std::string> current_environment_with(const std::map<std::string, std::string>& variables);

}  // namespace tavit::platform::workspace
