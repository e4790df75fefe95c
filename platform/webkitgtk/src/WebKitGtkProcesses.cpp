#include "WebKitGtkProcesses.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace tavit::platform::webkitgtk::internal {

namespace {

// The name the system gives the engine's web-process program, shortened to 15 characters.
constexpr std::string_view kWebProcessName = "WebKitWebProces";

struct ProcessState {
    pid_t parent = 0;
    char state = '?';
    bool web_process = false;
};

bool read_state(pid_t process, ProcessState& into) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // "pid (name) state ppid ...": the name may hold blanks and parentheses; it ends at the last ')'.
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) {
        return false;
    }
    into.web_process = std::string_view(line).substr(open + 1, close - open - 1).starts_with(kWebProcessName);
    into.state = line[close + 2];
    try {
        into.parent = static_cast<pid_t>(std::stol(line.substr(close + 4)));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::map<pid_t, ProcessState> all_processes() {
    std::map<pid_t, ProcessState> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string id = entry.path().filename().string();
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        ProcessState state;
        if (read_state(static_cast<pid_t>(std::stol(id)), state)) {
            processes.emplace(static_cast<pid_t>(std::stol(id)), state);
        }
    }
    return processes;
}

bool descends_from_us(pid_t process, const std::map<pid_t, ProcessState>& processes) {
    const pid_t self = ::getpid();
    for (int depth = 0; depth < 16; ++depth) {
        const auto found = processes.find(process);
        if (found == processes.end() || found->second.parent <= 1) {
            return false;
        }
        if (found->second.parent == self) {
            return true;
        }
        process = found->second.parent;
    }
    return false;
}

}  // namespace

std::set<pid_t> stopped_web_processes() {
    const std::map<pid_t, ProcessState> processes = all_processes();
    std::set<pid_t> stopped;
    for (const auto& [process, state] : processes) {
        if (state.web_process && state.state == 'T' && descends_from_us(process, processes)) {
            stopped.insert(process);
        }
    }
    return stopped;
}

void end_if_still_stopped(const std::set<pid_t>& processes) {
    for (const pid_t process : processes) {
        ProcessState state;
        if (read_state(process, state) && state.web_process && state.state == 'T') {
            ::kill(process, SIGKILL);
        }
    }
}

}  // namespace tavit::platform::webkitgtk::internal
