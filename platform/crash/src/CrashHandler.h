// The process's handlers of fatal signals. Signal dispositions belong to the process, so there is one
// set, owned by at most one client at a time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavit::platform::crash::detail {

// Installs the handlers; a fatal signal then writes "<directory>/crash-<event_id>.json" (through a
// temporary file, renamed once complete). False when another client holds them.
bool install_crash_handler(const std::filesystem::path& directory, const std::string& event_id);
// The members the crash event starts with (a JSON object's members without the braces), copied into
// memory the signal handler can read without a lock. False when they do not fit. Callers serialise.
bool publish_crash_context(std::string_view members);
// Puts the earlier handlers back. Does nothing when not installed.
void uninstall_crash_handler();

// The largest context publish_crash_context() takes.
inline constexpr std::size_t kCrashContextCapacity = 256 * 1024;

}  // namespace tavit::platform::crash::detail
