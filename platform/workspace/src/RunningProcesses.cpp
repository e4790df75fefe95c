#include "tavit/workspace/RunningProcesses.h"

#include <signal.h>

#include <system_error>

namespace tavit::platform::workspace {

namespace fs = std::filesystem;

fs::path current_executable() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path{} : path;
}

bool request_termination(pid_t pid) {
    return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

}  // namespace tavit::platform::workspace
