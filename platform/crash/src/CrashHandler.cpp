#include "CrashHandler.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

namespace tavit::platform::crash::detail {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr std::size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr std::size_t kAltStackSize = 64 * 1024;

// Everything the handler reads is made before the handlers are installed and stays put until they are
// removed, except the context, which is double-buffered: a writer fills the buffer the handler is not
// pointed at and then publishes it.
struct HandlerState {
    std::atomic<bool> installed{false};
    std::atomic<bool> handling{false};
    std::atomic<int> published{-1};
    std::unique_ptr<char[]> buffers[2];
    std::size_t lengths[2] = {0, 0};
    std::string temporary_path;
    std::string final_path;
    struct sigaction previous[kSignalCount];
    bool own_alt_stack = false;
    std::thread::id installing_thread;
};

HandlerState g_state;
alignas(16) char g_alt_stack[kAltStackSize];

// --- async-signal-safe helpers: no allocation, no locks, no stdio -----------------------------------

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void write_text(int fd, const char* text) {
    std::size_t size = 0;
    while (text[size] != '\0') {
        ++size;
    }
    write_all(fd, text, size);
}

void write_unsigned(int fd, unsigned long long value, unsigned base = 10, int min_digits = 1) {
    char digits[32];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && count < 32);
    while (count < min_digits && count < 32) {
        digits[count++] = '0';
    }
    char out[32];
    for (int i = 0; i < count; ++i) {
        out[i] = digits[count - 1 - i];
    }
    write_all(fd, out, static_cast<std::size_t>(count));
}

const char* signal_name(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        case SIGTRAP:
            return "SIGTRAP";
        default:
            return "SIGNAL";
    }
}

void write_report(int signal, const siginfo_t* info) {
    const int fd = ::open(g_state.temporary_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    write_text(fd, "{");
    const int published = g_state.published.load(std::memory_order_acquire);
    if (published >= 0 && g_state.lengths[published] > 0) {
        write_all(fd, g_state.buffers[published].get(), g_state.lengths[published]);
        write_text(fd, ",");
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    write_text(fd, "\"timestamp\":");
    write_unsigned(fd, static_cast<unsigned long long>(now.tv_sec));
    write_text(fd, ".");
    write_unsigned(fd, static_cast<unsigned long long>(now.tv_nsec / 1000000), 10, 3);
    const char* name = signal_name(signal);
    write_text(fd, ",\"exception\":{\"values\":[{\"type\":\"");
    write_text(fd, name);
    write_text(fd, "\",\"value\":\"Fatal signal ");
    write_text(fd, name);
    if (info != nullptr && (signal == SIGSEGV || signal == SIGBUS)) {
        write_text(fd, " at address 0x");
        write_unsigned(fd, reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
    }
    write_text(
        fd,
        "\",\"mechanism\":{\"type\":\"signalhandler\",\"handled\":false,\"meta\":{\"signal\":{\"number\":");
    write_unsigned(fd, static_cast<unsigned long long>(signal));
    write_text(fd, ",\"code\":");
    if (info != nullptr && info->si_code < 0) {
        write_text(fd, "-");
        write_unsigned(fd, static_cast<unsigned long long>(-static_cast<long long>(info->si_code)));
    } else {
        write_unsigned(fd, static_cast<unsigned long long>(info != nullptr ? info->si_code : 0));
    }
    write_text(fd, ",\"name\":\"");
    write_text(fd, name);
    write_text(fd, "\"}}}}]}}\n");
    ::fsync(fd);
    ::close(fd);
    ::rename(g_state.temporary_path.c_str(), g_state.final_path.c_str());
}

void restore_previous() {
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        ::sigaction(kSignals[i], &g_state.previous[i], nullptr);
    }
}

void on_fatal_signal(int signal, siginfo_t* info, void*) {
    const int saved_errno = errno;
    // A second thread failing meanwhile goes straight to the earlier handlers.
    if (!g_state.handling.exchange(true)) {
        write_report(signal, info);
    }
    restore_previous();
    // A fault comes back by itself when the instruction runs again; a sent signal has to be sent again.
    // Either way it now meets the earlier disposition (by default: the process ends with this signal).
    if (info == nullptr || info->si_code <= 0) {
        ::raise(signal);
    }
    errno = saved_errno;
}

}  // namespace

bool install_crash_handler(const std::filesystem::path& directory, const std::string& event_id) {
    if (g_state.installed.load()) {
        return false;
    }
    for (auto& buffer : g_state.buffers) {
        if (!buffer) {
            buffer = std::make_unique<char[]>(kCrashContextCapacity);
        }
    }
    g_state.published.store(-1);
    g_state.handling.store(false);
    g_state.final_path = (directory / ("crash-" + event_id + ".json")).string();
    g_state.temporary_path = (directory / ("crash-" + event_id + ".tmp")).string();

    // Room for the handler when the fault was a stack overflow of this thread.
    stack_t current{};
    g_state.own_alt_stack = false;
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t ours{};
        ours.ss_sp = g_alt_stack;
        ours.ss_size = kAltStackSize;
        g_state.own_alt_stack = ::sigaltstack(&ours, nullptr) == 0;
    }
    g_state.installing_thread = std::this_thread::get_id();

    struct sigaction action {};
    action.sa_sigaction = &on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        ::sigaction(kSignals[i], &action, &g_state.previous[i]);
    }
    g_state.installed.store(true);
    return true;
}

bool publish_crash_context(std::string_view members) {
    if (!g_state.installed.load() || members.size() > kCrashContextCapacity) {
        return false;
    }
    // While a crash is being written the buffers stay as they are.
    if (g_state.handling.load()) {
        return true;
    }
    const int target = g_state.published.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    std::memcpy(g_state.buffers[target].get(), members.data(), members.size());
    g_state.lengths[target] = members.size();
    g_state.published.store(target, std::memory_order_release);
    return true;
}

void uninstall_crash_handler() {
    if (!g_state.installed.load()) {
        return;
    }
    restore_previous();
    if (g_state.own_alt_stack && g_state.installing_thread == std::this_thread::get_id()) {
        stack_t disabled{};
        disabled.ss_flags = SS_DISABLE;
        ::sigaltstack(&disabled, nullptr);
    }
    g_state.own_alt_stack = false;
    g_state.installed.store(false);
}

}  // namespace tavit::platform::crash::detail
