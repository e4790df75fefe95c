// For the tests of an add-in update cut short: PowerPoint killed at a chosen step of the installation that
// runs in it while it disconnects the add-in. The variable TAVIT_POWERPOINT_KILL_AT_RENAME, read by this
// stand-in only (never by the add-in), names the step as "before:SUFFIX" or "after:SUFFIX": the process
// kills itself (SIGKILL, as the system ends a process, with nothing run on the way out) right before or
// right after the first rename whose destination path ends with SUFFIX, for example
// "before:WebExtensions/libTavitWebExtension.so": between the moves of the library and of its extension.
//
// The program exports its symbols (ENABLE_EXPORTS), so this rename is the one every library in the process
// calls, the add-in's file operations included; it hands each call on to the C library's. The variable is
// taken out of the environment at start, so that the PowerPoint that the add-in's relaunch helper starts
// again runs to its end.
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* kVariable = "TAVIT_POWERPOINT_KILL_AT_RENAME";

struct KillPoint {
    bool armed = false;
    bool after = false;
    std::string suffix;
};

KillPoint& killPoint() {
    static KillPoint point;
    return point;
}

// Read before main, while the process has one thread.
[[maybe_unused]] const bool kRead = [] {
    const char* text = std::getenv(kVariable);
    if (text == nullptr)
        return false;
    const std::string value = text;
    KillPoint& point = killPoint();
    if (value.starts_with("before:") || value.starts_with("after:")) {
        point.after = value.starts_with("after:");
        point.suffix = value.substr(value.find(':') + 1);
        point.armed = !point.suffix.empty();
    }
    ::unsetenv(kVariable);
    return point.armed;
}();

bool matches(const char* to) {
    const KillPoint& point = killPoint();
    if (!point.armed || to == nullptr)
        return false;
    const std::size_t length = std::strlen(to);
    return length >= point.suffix.size() &&
           std::strcmp(to + length - point.suffix.size(), point.suffix.c_str()) == 0;
}

[[noreturn]] void killed(const char* to) {
    std::fprintf(stdout, "\n== PowerPoint killed %s the rename to %s\n",
                 killPoint().after ? "after" : "before", to);
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) noexcept {
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    const bool stop = matches(to);
    if (stop && !killPoint().after)
        killed(to);
    const int result = real(from, to);
    if (stop && result == 0)
        killed(to);
    return result;
}
