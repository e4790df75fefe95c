#include "tavit/workspace/RunningProcesses.h"

#include <signal.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

namespace tavit::platform::workspace {

namespace fs = std::filesystem;

fs::path current_executable() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path{} : path;
}

std::vector<pid_t> processes_running(const fs::path& executable) {
    std::vector<pid_t> found;
    if (executable.empty())
        return found;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        pid_t pid = 0;
        const auto [rest, status] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (status != std::errc{} || rest != name.data() + name.size() || pid <= 0)
            continue;
        std::error_code linkError;
        const fs::path program = fs::read_symlink(it->path() / "exe", linkError);
        if (!linkError && program == executable)
            found.push_back(pid);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool request_termination(pid_t pid) {
    return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

}  // namespace tavit::platform::workspace
