// What the fatal-signal handler and the events it holds for the reporter share: the handler's state, made
// before the handlers are installed, and the writing it may do (no allocation, no locks, no stdio).
#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "CrashHandler.h"

namespace tavit::platform::crash::detail {

inline constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
inline constexpr std::size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Everything the handler reads is made before the handlers are installed and stays put until they are
// removed, except the context, which is double-buffered: a writer fills the buffer the handler is not
// pointed at and then publishes it.
struct HandlerState {
    std::atomic<bool> installed{false};
    std::atomic<bool> handling{false};
    std::atomic<int> published{-1};
    std::size_t lengths[2] = {0, 0};
    std::size_t breadcrumbs_lengths[2] = {0, 0};
    std::string temporary_path;
    std::string final_path;
    std::string common_members;
    std::string sdk;
    struct sigaction previous[kSignalCount];
    bool own_alt_stack = false;
    std::thread::id installing_thread;
};

extern HandlerState g_state;
// The context's two buffers. Static: installing maps nothing, and only what a context is copied into is
// ever touched (and paged in).
extern char g_context_buffers[2][kCrashContextCapacity];

// All of it, retrying after interruptions; async-signal-safe.
void write_all(int fd, const char* data, std::size_t size);
// The events the reporter held and had not stored yet, each as the envelope it would have stored. From the
// handler only.
void write_held_events();

}  // namespace tavit::platform::crash::detail
