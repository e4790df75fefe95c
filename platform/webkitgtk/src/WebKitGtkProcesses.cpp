#include "WebKitGtkProcesses.h"

#include <signal.h>

#include <string_view>

#include "tavit/workspace/RunningProcesses.h"

namespace tavit::platform::webkitgtk::internal {

namespace {

// The name the system gives the engine's web-process program, shortened to 15 characters.
constexpr std::string_view kWebProcessName = "WebKitWebProces";

}  // namespace

std::set<pid_t> stopped_web_processes() {
    std::set<pid_t> stopped;
    for (const auto& [process, state] : workspace::descendant_processes(kWebProcessName)) {
        if (state == 'T') {
            stopped.insert(process);
        }
    }
    return stopped;
}

void end_if_still_stopped(const std::set<pid_t>& processes) {
    for (const auto& [process, state] : workspace::descendant_processes(kWebProcessName)) {
        if (state == 'T' && processes.contains(process)) {
            ::kill(process, SIGKILL);
        }
    }
}

}  // namespace tavit::platform::webkitgtk::internal
