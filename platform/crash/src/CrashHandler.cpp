#include "CrashHandler.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "HandlerState.h"

namespace tavit::platform::crash::detail {

HandlerState g_state;
char g_context_buffers[2][kCrashContextCapacity];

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

namespace {

constexpr std::size_t kAltStackSize = 64 * 1024;
alignas(16) char g_alt_stack[kAltStackSize];

// What the handler gathers about the crashing thread and the process, in memory set aside beforehand: the
// handler may not allocate.
constexpr std::size_t kMaxFrames = 128;
constexpr std::size_t kMaxModules = 1024;
constexpr std::size_t kMapsCapacity = 1024 * 1024;

struct Module {
    std::uintptr_t base;
    std::uintptr_t end;
    const char* path;
    std::size_t path_length;
    bool executable;
};

std::uintptr_t g_frames[kMaxFrames];
Module g_modules[kMaxModules];
char g_maps[kMapsCapacity];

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

void write_hex(int fd, unsigned long long value) {
    write_text(fd, "\"0x");
    write_unsigned(fd, value, 16);
    write_text(fd, "\"");
}

// A JSON string of `length` bytes of `text`: quotes, backslashes and control characters escaped.
void write_json_string(int fd, const char* text, std::size_t length) {
    write_text(fd, "\"");
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            const char escaped[2] = {'\\', static_cast<char>(c)};
            write_all(fd, escaped, 2);
        } else if (c < 0x20) {
            write_text(fd, "\\u00");
            write_unsigned(fd, c, 16, 2);
        } else {
            write_all(fd, &text[i], 1);
        }
    }
    write_text(fd, "\"");
}

// The crashing thread's return addresses, innermost first, from the context the kernel saved for the
// signal; libunwind's local unwinding reads only this process's memory and its own caches.
std::size_t capture_frames(void* context) {
    unw_cursor_t cursor;
    if (context == nullptr ||
        unw_init_local2(&cursor, static_cast<unw_context_t*>(context), UNW_INIT_SIGNAL_FRAME) != 0) {
        return 0;
    }
    std::size_t count = 0;
    do {
        unw_word_t ip = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0) {
            break;
        }
        g_frames[count++] = static_cast<std::uintptr_t>(ip);
    } while (count < kMaxFrames && unw_step(&cursor) > 0);
    return count;
}

bool parse_hex(const char*& at, const char* end, std::uintptr_t& value) {
    value = 0;
    const char* start = at;
    for (; at < end; ++at) {
        const char c = *at;
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            break;
        }
        value = value * 16 + digit;
    }
    return at > start;
}

// The files mapped into the process, from /proc/self/maps read with plain system calls: one module per
// file, from its first mapping (the ELF headers) to the end of its last consecutive one.
std::size_t read_modules() {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::size_t size = 0;
    while (size < kMapsCapacity) {
        const ssize_t got = ::read(fd, g_maps + size, kMapsCapacity - size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    std::size_t count = 0;
    const char* line = g_maps;
    const char* const end = g_maps + size;
    while (line < end) {
        const char* line_end = line;
        while (line_end < end && *line_end != '\n') {
            ++line_end;
        }
        // "start-end perms offset dev inode   path"
        const char* at = line;
        std::uintptr_t start = 0;
        std::uintptr_t stop = 0;
        std::uintptr_t offset = 0;
        bool ok = parse_hex(at, line_end, start) && at < line_end && *at++ == '-' &&
                  parse_hex(at, line_end, stop) && at < line_end && *at++ == ' ';
        const bool executable = ok && line_end - at > 2 && at[2] == 'x';
        if (ok) {
            while (at < line_end && *at != ' ') {
                ++at;
            }
            ++at;
            ok = parse_hex(at, line_end, offset);
        }
        const char* path = nullptr;
        if (ok) {
            for (const char* p = at; p < line_end; ++p) {
                if (*p == '/') {
                    path = p;
                    break;
                }
            }
        }
        if (path != nullptr) {
            const std::size_t length = static_cast<std::size_t>(line_end - path);
            Module* last = count > 0 ? &g_modules[count - 1] : nullptr;
            const bool same_file = last != nullptr && last->path_length == length &&
                                   std::memcmp(last->path, path, length) == 0 && start >= last->base;
            if (same_file) {
                last->end = stop > last->end ? stop : last->end;
                last->executable = last->executable || executable;
            } else if (offset == 0 && count < kMaxModules) {
                g_modules[count++] = {start, stop, path, length, executable};
            }
        }
        line = line_end + 1;
    }
    return count;
}

// The GNU build id of the module whose ELF image starts at `base`, as lower-case hex; 0 when it has none.
// It reads the mapped image as bytes, notes segment whole: a module built with AddressSanitizer puts red zones
// between the notes it defines as variables (the add-in's version notes), which the walk reads as empty
// notes; the sanitizer is not to report them as overflows of those variables.
__attribute__((no_sanitize("address"))) std::size_t build_id(std::uintptr_t base, std::uintptr_t end,
                                                             const unsigned char*& id) {
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(base);
    if (end - base < sizeof(ElfW(Ehdr)) || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_phoff + header->e_phnum * sizeof(ElfW(Phdr)) > end - base) {
        return 0;
    }
    const auto* program = reinterpret_cast<const ElfW(Phdr)*>(base + header->e_phoff);
    // The load bias: the first loadable segment's address is where the mapping begins.
    std::uintptr_t bias = base;
    for (int i = 0; i < header->e_phnum; ++i) {
        if (program[i].p_type == PT_LOAD) {
            bias = base - (program[i].p_vaddr & ~static_cast<std::uintptr_t>(program[i].p_align - 1));
            break;
        }
    }
    for (int i = 0; i < header->e_phnum; ++i) {
        if (program[i].p_type != PT_NOTE) {
            continue;
        }
        std::uintptr_t note = bias + program[i].p_vaddr;
        const std::uintptr_t notes_end = note + program[i].p_memsz;
        if (note < base || notes_end > end) {
            continue;
        }
        while (note + sizeof(ElfW(Nhdr)) <= notes_end) {
            const auto* entry = reinterpret_cast<const ElfW(Nhdr)*>(note);
            const std::uintptr_t name = note + sizeof(ElfW(Nhdr));
            const std::uintptr_t desc = name + ((entry->n_namesz + 3) & ~3U);
            const std::uintptr_t next = desc + ((entry->n_descsz + 3) & ~3U);
            if (next > notes_end) {
                break;
            }
            if (entry->n_type == NT_GNU_BUILD_ID && entry->n_namesz == 4 &&
                std::memcmp(reinterpret_cast<const char*>(name), "GNU", 4) == 0) {
                id = reinterpret_cast<const unsigned char*>(desc);
                return entry->n_descsz;
            }
            note = next;
        }
    }
    return 0;
}

// The index of the module that holds `address`, or -1.
long module_of(std::uintptr_t address, std::size_t modules) {
    for (std::size_t i = 0; i < modules; ++i) {
        if (address >= g_modules[i].base && address < g_modules[i].end) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// "stacktrace": the frames outermost first, each relative to its module ("addr_mode" "rel:<image>")
// so that runs group whatever their load addresses; a frame outside every module stays absolute.
void write_stacktrace(int fd, std::size_t frames, std::size_t modules) {
    write_text(fd, ",\"stacktrace\":{\"frames\":[");
    for (std::size_t n = 0; n < frames; ++n) {
        const std::uintptr_t address = g_frames[frames - 1 - n];
        const long module = module_of(address, modules);
        if (n > 0) {
            write_text(fd, ",");
        }
        write_text(fd, "{\"instruction_addr\":");
        if (module >= 0) {
            write_hex(fd, address - g_modules[module].base);
            write_text(fd, ",\"addr_mode\":\"rel:");
            write_unsigned(fd, static_cast<unsigned long long>(module));
            write_text(fd, "\",\"package\":");
            write_json_string(fd, g_modules[module].path, g_modules[module].path_length);
        } else {
            write_hex(fd, address);
        }
        write_text(fd, "}");
    }
    write_text(fd, "]}");
}

// "debug_meta": every loaded module, in the order the frames' "rel:" indices count them.
void write_debug_meta(int fd, std::size_t modules) {
    write_text(fd, ",\"debug_meta\":{\"images\":[");
    for (std::size_t i = 0; i < modules; ++i) {
        const Module& module = g_modules[i];
        if (i > 0) {
            write_text(fd, ",");
        }
        write_text(fd, "{\"type\":\"elf\",\"code_file\":");
        write_json_string(fd, module.path, module.path_length);
        write_text(fd, ",\"image_addr\":");
        write_hex(fd, module.base);
        write_text(fd, ",\"image_size\":");
        write_unsigned(fd, module.end - module.base);
        const unsigned char* id = nullptr;
        const std::size_t id_size = module.executable ? build_id(module.base, module.end, id) : 0;
        if (id_size > 0) {
            write_text(fd, ",\"code_id\":\"");
            for (std::size_t b = 0; b < id_size; ++b) {
                write_unsigned(fd, id[b], 16, 2);
            }
            write_text(fd, "\"");
        }
        write_text(fd, "}");
    }
    write_text(fd, "]}");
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

void write_report(int signal, const siginfo_t* info, void* context) {
    const std::size_t frames = capture_frames(context);
    const std::size_t modules = read_modules();
    const int fd = ::open(g_state.temporary_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    write_text(fd, "{");
    const int published = g_state.published.load(std::memory_order_acquire);
    if (published >= 0 && g_state.lengths[published] > 0) {
        write_all(fd, g_context_buffers[published], g_state.lengths[published]);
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
    write_text(fd, "\"}}}");
    write_stacktrace(fd, frames, modules);
    write_text(fd, "}]}");
    write_debug_meta(fd, modules);
    write_text(fd, "}\n");
    ::fsync(fd);
    ::close(fd);
    ::rename(g_state.temporary_path.c_str(), g_state.final_path.c_str());
}

void restore_previous() {
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        ::sigaction(kSignals[i], &g_state.previous[i], nullptr);
    }
}

void on_fatal_signal(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    // A second thread failing meanwhile goes straight to the earlier handlers.
    if (!g_state.handling.exchange(true)) {
        write_report(signal, info, context);
        write_held_events();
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

bool install_crash_handler(const std::filesystem::path& directory, const std::string& event_id,
                           std::string common_members, std::string sdk) {
    if (g_state.installed.load()) {
        return false;
    }
    g_state.common_members = std::move(common_members);
    g_state.sdk = std::move(sdk);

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
    set_up_unwinding();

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

void set_up_unwinding() {
    static std::once_flag set_up;
    std::call_once(set_up, [] { unw_set_caching_policy(unw_local_addr_space, UNW_CACHE_PER_THREAD); });
}

void prepare_unwinding() {
    set_up_unwinding();
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        // A walk of this thread's stack, keeping nothing: g_frames is the handler's.
        unw_context_t context;
        unw_cursor_t cursor;
        unw_getcontext(&context);
        if (unw_init_local(&cursor, &context) == 0) {
            for (std::size_t step = 0; step < kMaxFrames && unw_step(&cursor) > 0; ++step) {
            }
        }
    });
}

bool publish_crash_context(std::string_view members, std::size_t breadcrumbs_length) {
    if (!g_state.installed.load() || members.size() > kCrashContextCapacity) {
        return false;
    }
    // While a crash is being written the buffers stay as they are.
    if (g_state.handling.load()) {
        return true;
    }
    const int target = g_state.published.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    std::memcpy(g_context_buffers[target], members.data(), members.size());
    g_state.lengths[target] = members.size();
    g_state.breadcrumbs_lengths[target] = breadcrumbs_length <= members.size() ? breadcrumbs_length : 0;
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
