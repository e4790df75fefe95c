#include "WebKitGtkProcesses.h"

#include <string_view>

namespace tavit::platform::webkitgtk::internal {

namespace {

// The name the system gives the engine's web-process program, shortened to 15 characters.
constexpr std::string_view kWebProcessName = "WebKitWebProces";

}  // namespace

void OwnWebProcesses::note_since(const std::set<workspace::ProcessIdentity>& before) {
    const std::set<workspace::ProcessIdentity> now = workspace::child_processes();
    // Launchers that ended are forgotten: their ids may be given to another view's.
    std::erase_if(launchers_,
                  [&](const workspace::ProcessIdentity& launcher) { return !now.contains(launcher); });
    for (const workspace::ProcessIdentity& child : now) {
        if (!before.contains(child)) {
            launchers_.insert(child);
        }
    }
}

std::set<pid_t> OwnWebProcesses::stopped() const {
    std::set<pid_t> found;
    for (const auto& [process, descendant] : workspace::descendant_processes_by_child(kWebProcessName)) {
        if (descendant.state == 'T' && launchers_.contains(descendant.child)) {
            found.insert(process);
        }
    }
    return found;
}

void continue_if_still_stopped(const std::set<pid_t>& processes) {
    for (const auto& [process, state] : workspace::descendant_processes(kWebProcessName)) {
        if (state == 'T' && processes.contains(process)) {
            workspace::continue_process(process);
        }
    }
}

}  // namespace tavit::platform::webkitgtk::internal
