#include "tavit/workspace/RunningProcesses.h"

#include <signal.h>

#include <unistd.h>

#include <fstream>
#include <string>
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

namespace {

struct ProcessStat {
    pid_t parent = 0;
    char state = '?';
    std::string name;
};

// "pid (name) state ppid ...": the name may hold blanks and parentheses; it ends at the last ')'.
bool read_stat(const fs::path& file, ProcessStat& into) {
    std::ifstream stat(file);
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 4 > line.size()) {
        return false;
    }
    into.name = line.substr(open + 1, close - open - 1);
    into.state = line[close + 2];
    try {
        into.parent = static_cast<pid_t>(std::stol(line.substr(close + 4)));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

std::map<pid_t, char> descendant_processes(std::string_view name) {
    std::map<pid_t, ProcessStat> processes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string id = entry.path().filename().string();
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        ProcessStat stat;
        if (read_stat(entry.path() / "stat", stat)) {
            processes.emplace(static_cast<pid_t>(std::stol(id)), std::move(stat));
        }
    }
    const pid_t self = ::getpid();
    std::map<pid_t, char> found;
    for (const auto& [process, stat] : processes) {
        if (!std::string_view(stat.name).starts_with(name)) {
            continue;
        }
        // Up the parents, as far as the table reaches; a cycle of reused ids cannot outlast the table.
        pid_t up = stat.parent;
        for (std::size_t depth = 0; up > 1 && up != self && depth < processes.size(); ++depth) {
            const auto parent = processes.find(up);
            up = parent == processes.end() ? 0 : parent->second.parent;
        }
        if (up == self) {
            found.emplace(process, stat.state);
        }
    }
    return found;
}

}  // namespace tavit::platform::workspace
