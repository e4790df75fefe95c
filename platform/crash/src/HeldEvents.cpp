// The events the reporter has captured and not stored yet, held for the fatal-signal handler, which writes
// them out as the envelopes the reporter would have stored.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>

#include "HandlerState.h"

namespace tavit::platform::crash::detail {

namespace {

// The events held for the reporter, newest first. Changed under the lock; the handler only follows
// `next`, which always leads through a whole list.
std::mutex g_held_mutex;
std::atomic<HeldEvent*> g_held{nullptr};
// The temporary name of the envelope being written: its path and ".tmp".
char g_held_temporary[4096 + 8];

// Where the held events' text goes: counted first (the item header gives the payload's length), then
// written.
struct Output {
    int fd = -1;  // -1: count only
    std::size_t count = 0;

    void put(const char* data, std::size_t size) {
        count += size;
        if (fd >= 0) {
            write_all(fd, data, size);
        }
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
    void put_unsigned(unsigned long long value, int min_digits = 1) {
        char digits[24];
        int length = 0;
        do {
            digits[length++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && length < 24);
        while (length < min_digits && length < 24) {
            digits[length++] = '0';
        }
        char text[24];
        for (int i = 0; i < length; ++i) {
            text[i] = digits[length - 1 - i];
        }
        put(text, static_cast<std::size_t>(length));
    }
    // A JSON string: quotes, backslashes and control characters escaped.
    void put_string(std::string_view text) {
        put("\"", 1);
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c != '"' && c != '\\' && c >= 0x20) {
                continue;
            }
            put(text.data() + plain, i - plain);
            plain = i + 1;
            if (c == '"' || c == '\\') {
                const char escaped[2] = {'\\', static_cast<char>(c)};
                put(escaped, 2);
            } else {
                const char escaped[6] = {
                    '\\', 'u', '0', '0', "0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 0xF]};
                put(escaped, 6);
            }
        }
        put(text.data() + plain, text.size() - plain);
        put("\"", 1);
    }
};

// The event's payload, as the reporter would store it (its members in key order).
void put_held_event(Output& out, const HeldEvent& event, const char* breadcrumbs,
                    std::size_t breadcrumbs_length) {
    out.put("{");
    out.put(breadcrumbs, breadcrumbs_length);
    if (!g_state.common_members.empty()) {
        out.put(g_state.common_members);
        out.put(",");
    }
    out.put("\"event_id\":");
    out.put_string(event.event_id);
    if (!event.exceptions.empty()) {
        out.put(",\"exception\":{\"values\":[");
        bool first = true;
        for (const auto& [type, value] : event.exceptions) {
            out.put(first ? "{\"type\":" : ",{\"type\":");
            out.put_string(type);
            out.put(",\"value\":");
            out.put_string(value);
            out.put("}");
            first = false;
        }
        out.put("]}");
    }
    if (!event.fingerprint.empty()) {
        out.put(",\"fingerprint\":[");
        bool first = true;
        for (const auto& part : event.fingerprint) {
            if (!first) {
                out.put(",");
            }
            out.put_string(part);
            first = false;
        }
        out.put("]");
    }
    out.put(",\"level\":");
    out.put_string(event.level);
    if (!event.message.empty()) {
        out.put(",\"message\":{\"formatted\":");
        out.put_string(event.message);
        out.put("}");
    }
    out.put(",\"tags\":{");
    bool first = true;
    for (const auto& [key, value] : event.tags) {
        if (!first) {
            out.put(",");
        }
        out.put_string(key);
        out.put(":");
        out.put_string(value);
        first = false;
    }
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(event.timestamp.time_since_epoch()).count();
    out.put("},\"timestamp\":");
    out.put_unsigned(static_cast<unsigned long long>(milliseconds / 1000));
    out.put(".");
    out.put_unsigned(static_cast<unsigned long long>(milliseconds % 1000), 3);
    out.put("}");
}

}  // namespace

void write_held_events() {
    const int published = g_state.published.load(std::memory_order_acquire);
    const char* breadcrumbs = published >= 0 ? g_context_buffers[published] : nullptr;
    const std::size_t breadcrumbs_length = published >= 0 ? g_state.breadcrumbs_lengths[published] : 0;
    for (const HeldEvent* event = g_held.load(std::memory_order_seq_cst); event != nullptr;
         event = event->next.load(std::memory_order_acquire)) {
        const std::string& path = event->path;
        if (path.size() + 5 > sizeof g_held_temporary) {
            continue;
        }
        std::memcpy(g_held_temporary, path.data(), path.size());
        std::memcpy(g_held_temporary + path.size(), ".tmp", 5);
        Output counted;
        put_held_event(counted, *event, breadcrumbs, breadcrumbs_length);
        Output out;
        out.fd = ::open(g_held_temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out.fd < 0) {
            continue;
        }
        out.put("{\"event_id\":");
        out.put_string(event->event_id);
        if (!g_state.sdk.empty()) {
            out.put(",\"sdk\":");
            out.put(g_state.sdk);
        }
        out.put("}\n{\"length\":");
        out.put_unsigned(counted.count);
        out.put(",\"type\":\"event\"}\n");
        put_held_event(out, *event, breadcrumbs, breadcrumbs_length);
        out.put("\n");
        ::fsync(out.fd);
        ::close(out.fd);
        // path.c_str() is the string's own terminated buffer: nothing is allocated.
        ::rename(g_held_temporary, path.c_str());
    }
}

bool hold_pending_event(HeldEvent& event) {
    if (!g_state.installed.load()) {
        return false;
    }
    std::lock_guard lock(g_held_mutex);
    if (event.held) {
        return true;
    }
    HeldEvent* first = g_held.load(std::memory_order_relaxed);
    event.previous = nullptr;
    event.next.store(first, std::memory_order_relaxed);
    if (first != nullptr) {
        first->previous = &event;
    }
    event.held = true;
    g_held.store(&event, std::memory_order_release);
    return true;
}

bool release_pending_event(HeldEvent& event) {
    {
        std::lock_guard lock(g_held_mutex);
        if (!event.held) {
            return true;
        }
        // `event.next` stays as it is: a handler standing on this event still finds the rest.
        HeldEvent* next = event.next.load(std::memory_order_relaxed);
        if (event.previous != nullptr) {
            event.previous->next.store(next, std::memory_order_seq_cst);
        } else {
            g_held.store(next, std::memory_order_seq_cst);
        }
        if (next != nullptr) {
            next->previous = event.previous;
        }
        event.held = false;
    }
    // The handler marks itself handling before it reads the list (both in one total order): either it
    // began after the event left the list, or it is seen here.
    return !g_state.handling.load(std::memory_order_seq_cst);
}

}  // namespace tavit::platform::crash::detail
