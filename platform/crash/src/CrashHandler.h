// The process's handlers of fatal signals. Signal dispositions belong to the process, so there is one
// set, owned by at most one client at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavit::platform::crash::detail {

// Installs the handlers; a fatal signal then writes "<directory>/crash-<event_id>.json" (through a
// temporary file, renamed once complete), and the held events. `common_members` are the members every
// event carries (a JSON object's members without the braces) and `sdk` the envelope header's "sdk" value.
// False when another client holds them.
bool install_crash_handler(const std::filesystem::path& directory, const std::string& event_id,
                           std::string common_members = {}, std::string sdk = {});
// Sets libunwind up for the whole process, with a cache per thread, so that the handler's unwinding neither
// sets it up lazily (racing a set-up on another thread) nor takes a global lock. Installing the handler
// does it first, once.
void set_up_unwinding();
// Also walks the calling thread's stack once, which reads the unwind tables of every module it meets into
// memory for every thread. A crash's report does not need it, only comes quicker: the reporter has it done
// on its executor once the handlers are installed, so that whoever starts the reporter does not wait.
void prepare_unwinding();
// The members the crash event starts with (a JSON object's members without the braces), copied into
// memory the signal handler can read without a lock. False when they do not fit. Callers serialise.
// `breadcrumbs_length` is the length of the leading `"breadcrumbs":{...},` member (0 without one), which
// the handler also gives the events it writes out for the reporter (see hold_pending_event).
bool publish_crash_context(std::string_view members, std::size_t breadcrumbs_length = 0);
// An event the reporter has captured and not yet stored: held, a fatal signal writes it out as an
// envelope at `path`, in the form the reporter stores: the event's members, the common members given at
// install, and the breadcrumbs member of the published context. Nothing of it may change while it is
// held.
struct HeldEvent {
    std::string path;
    std::string event_id;
    std::chrono::system_clock::time_point timestamp;
    std::string_view level;  // a static text
    std::string message;
    std::vector<std::string> fingerprint;
    // Type and value of each.
    std::vector<std::pair<std::string, std::string>> exceptions;
    std::map<std::string, std::string> tags;

    std::atomic<HeldEvent*> next{nullptr};
    HeldEvent* previous = nullptr;
    bool held = false;
};
// Holds the event until release_pending_event(); false (and not held) when the handler is not installed.
// Any thread.
bool hold_pending_event(HeldEvent& event);
// Lets the event go (once stored or given up); does nothing when it is not held. False when a fatal
// signal is being handled: the handler may be reading the event, which must then stay in memory. Any
// thread.
bool release_pending_event(HeldEvent& event);
// Puts the earlier handlers back. Does nothing when not installed.
void uninstall_crash_handler();

// The largest context publish_crash_context() takes.
inline constexpr std::size_t kCrashContextCapacity = 256 * 1024;

}  // namespace tavit::platform::crash::detail
