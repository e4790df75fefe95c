#include "tavit/workspace/RunningProcesses.h"

#include <signal.h>

#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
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
    unsigned long long start = 0;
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
    // After the state: ppid, then eighteen fields more up to the start time (the 22nd field of the line).
    std::istringstream fields(line.substr(close + 4));
    std::string skipped;
    fields >> into.parent;
    for (int field = 5; field < 22 && fields; ++field) {
        fields >> skipped;
    }
    fields >> into.start;
    return static_cast<bool>(fields);
}

std::map<pid_t, ProcessStat> process_table() {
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
    return processes;
}

// The calling process's child that `process` descends from (itself when it is one); none when it is no
// descendant.
std::optional<pid_t> branch_of(const std::map<pid_t, ProcessStat>& processes, pid_t process, pid_t self) {
    pid_t below = process;
    pid_t up = processes.at(process).parent;
    // Up the parents, as far as the table reaches; a cycle of reused ids cannot outlast the table.
    for (std::size_t depth = 0; up > 1 && up != self && depth < processes.size(); ++depth) {
        const auto parent = processes.find(up);
        below = up;
        up = parent == processes.end() ? 0 : parent->second.parent;
    }
    if (up != self) {
        return std::nullopt;
    }
    return below;
}

}  // namespace

std::map<pid_t, char> descendant_processes(std::string_view name) {
    std::map<pid_t, char> found;
    for (const auto& [process, descendant] : descendant_processes_by_child(name)) {
        found.emplace(process, descendant.state);
    }
    return found;
}

std::map<pid_t, DescendantProcess> descendant_processes_by_child(std::string_view name) {
    const std::map<pid_t, ProcessStat> processes = process_table();
    const pid_t self = ::getpid();
    std::map<pid_t, DescendantProcess> found;
    for (const auto& [process, stat] : processes) {
        if (!std::string_view(stat.name).starts_with(name)) {
            continue;
        }
        if (const auto child = branch_of(processes, process, self)) {
            found.emplace(process, DescendantProcess{stat.state, {*child, processes.at(*child).start}});
        }
    }
    return found;
}

std::set<ProcessIdentity> child_processes() {
    const pid_t self = ::getpid();
    std::set<ProcessIdentity> children;
    // Each thread's children, where the system lists them; else from the whole table.
    std::error_code error;
    bool listed = false;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream list(task.path() / "children");
        if (!list) {
            continue;
        }
        listed = true;
        for (pid_t child = 0; list >> child;) {
            ProcessStat stat;
            if (read_stat(fs::path("/proc") / std::to_string(child) / "stat", stat) && stat.parent == self) {
                children.insert({child, stat.start});
            }
        }
    }
    if (listed) {
        return children;
    }
    for (const auto& [process, stat] : process_table()) {
        if (stat.parent == self) {
            children.insert({process, stat.start});
        }
    }
    return children;
}

bool continue_process(pid_t pid) {
    return pid > 0 && ::kill(pid, SIGCONT) == 0;
}

}  // namespace tavit::platform::workspace
