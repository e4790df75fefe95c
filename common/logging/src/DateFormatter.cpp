#include "tavit/common/logging/DateFormatter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace tavit::common::logging {

namespace {

// The value in decimal, zero-padded to `width` digits ("%0*ld").
void appendNumber(std::string& out, long value, std::size_t width) {
    char digits[24];
    std::size_t length = 0;
    const bool negative = value < 0;
    unsigned long magnitude =
        negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const std::size_t shown = length + (negative ? 1 : 0);
    if (negative) {
        out += '-';
    }
    if (width > shown) {
        out.append(width - shown, '0');
    }
    while (length > 0) {
        out += digits[--length];
    }
}

// The first nine digits of the fraction of a second.
void fractionDigits(long nanoseconds, char (&digits)[9]) {
    for (int digit = 8; digit >= 0; --digit) {
        digits[digit] = static_cast<char>('0' + nanoseconds % 10);
        nanoseconds /= 10;
    }
}

// `count` digits of the fraction, zeros beyond the ninth.
void appendFraction(std::string& out, long nanoseconds, std::size_t count) {
    char digits[9];
    fractionDigits(nanoseconds, digits);
    for (std::size_t digit = 0; digit < count; ++digit) {
        out += digit < sizeof digits ? digits[digit] : '0';
    }
}

// Tells the formatters apart in the per-thread texts of a second (an address may be reused).
std::atomic<std::uint64_t> g_nextFormatterId{1};

// Counts the times the time zone was read again (see the constructor).
std::atomic<unsigned> g_timeZoneReads{0};

// localtime_r takes the C library's time-zone lock on every call; a line's second is usually the one
// before it, so each thread keeps the last second it converted, until the time zone is read again.
bool localTime(std::time_t time, std::tm& local) {
    thread_local std::time_t cachedTime = 0;
    thread_local std::tm cachedLocal{};
    thread_local unsigned cachedReads = 0;
    thread_local bool cached = false;
    const unsigned reads = g_timeZoneReads.load(std::memory_order_acquire);
    if (!cached || cachedTime != time || cachedReads != reads) {
        if (::localtime_r(&time, &cachedLocal) == nullptr) {
            cached = false;
            return false;
        }
        cachedTime = time;
        cachedReads = reads;
        cached = true;
    }
    local = cachedLocal;
    return true;
}

}  // namespace

// Where the fractions of a second stand in a formatted text.
struct DateFormatter::FractionRuns {
    static constexpr std::size_t kMost = 2;
    std::uint8_t offset[kMost] = {};
    std::uint8_t length[kMost] = {};
    std::size_t count = 0;
    // More runs than kept, or one beyond what a kept text can hold.
    bool overflow = false;

    void add(std::size_t at, std::size_t digits) {
        if (count == kMost || at + digits > UINT8_MAX) {
            overflow = true;
            return;
        }
        offset[count] = static_cast<std::uint8_t>(at);
        length[count] = static_cast<std::uint8_t>(digits);
        ++count;
    }
};

namespace {

// One formatter's text of one second, in one thread.
struct SecondText {
    std::uint64_t formatter = 0;  // none
    std::time_t second = 0;
    unsigned timeZoneReads = 0;
    std::uint8_t length = 0;
    DateFormatter::FractionRuns runs;
    char text[64] = {};
};

// A thread formats with a few formatters at most (the console's and the file's, on one call).
constexpr std::size_t kCachedSeconds = 4;

}  // namespace

DateFormatter::DateFormatter(std::string pattern)
    : pattern_(std::move(pattern)), id_(g_nextFormatterId.fetch_add(1, std::memory_order_relaxed)) {
    // localtime_r reads the time zone once per process unless told to look again.
    ::tzset();
    g_timeZoneReads.fetch_add(1, std::memory_order_acq_rel);
}

void DateFormatter::render(std::string& out, const std::tm& local, long nanoseconds,
                           FractionRuns* runs) const {
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < pattern_.size();) {
        const char letter = pattern_[i];
        if (letter == '\'') {
            const std::size_t close = pattern_.find('\'', i + 1);
            const std::size_t end = close == std::string::npos ? pattern_.size() : close;
            out.append(pattern_, i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        std::size_t count = 1;
        while (i + count < pattern_.size() && pattern_[i + count] == letter) {
            ++count;
        }
        switch (letter) {
            case 'y':
                appendNumber(out, count == 2 ? (local.tm_year + 1900) % 100 : local.tm_year + 1900, count);
                break;
            case 'M':
                appendNumber(out, local.tm_mon + 1, count);
                break;
            case 'd':
                appendNumber(out, local.tm_mday, count);
                break;
            case 'H':
                appendNumber(out, local.tm_hour, count);
                break;
            case 'm':
                appendNumber(out, local.tm_min, count);
                break;
            case 's':
                appendNumber(out, local.tm_sec, count);
                break;
            case 'S':
                if (runs != nullptr) {
                    runs->add(out.size() - start, count);
                }
                appendFraction(out, nanoseconds, count);
                break;
            case 'Z': {
                const long offset = local.tm_gmtoff;
                const long magnitude = offset < 0 ? -offset : offset;
                out += offset < 0 ? '-' : '+';
                appendNumber(out, magnitude / 3600, 2);
                if (count >= 5) {
                    out += ':';
                }
                appendNumber(out, (magnitude % 3600) / 60, 2);
                break;
            }
            default:
                out.append(count, letter);
                break;
        }
        i += count;
    }
}

void DateFormatter::appendTo(std::string& out, std::chrono::system_clock::time_point date) const {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(date);
    const long nanoseconds =
        static_cast<long>(duration_cast<std::chrono::nanoseconds>(date - seconds).count());
    const std::time_t time = static_cast<std::time_t>(seconds.time_since_epoch().count());
    const unsigned reads = g_timeZoneReads.load(std::memory_order_acquire);

    // Everything but the fraction of a second changes at most once a second: each thread keeps the text of
    // the last second it formatted with each of a few formatters, and writes only the fraction's digits
    // into a copy of it.
    thread_local std::array<SecondText, kCachedSeconds> cache{};
    thread_local std::size_t nextSlot = 0;
    SecondText* hit = nullptr;
    for (SecondText& slot : cache) {
        if (slot.formatter == id_ && slot.second == time && slot.timeZoneReads == reads) {
            hit = &slot;
            break;
        }
    }
    if (hit == nullptr) {
        std::tm local{};
        if (!localTime(time, local)) {
            return;
        }
        const std::size_t start = out.size();
        FractionRuns runs;
        render(out, local, nanoseconds, &runs);
        const std::size_t length = out.size() - start;
        if (length > sizeof(SecondText::text) || runs.overflow) {
            return;  // the text as rendered, not kept
        }
        SecondText& slot = cache[nextSlot];
        nextSlot = (nextSlot + 1) % cache.size();
        slot.formatter = id_;
        slot.second = time;
        slot.timeZoneReads = reads;
        slot.length = static_cast<std::uint8_t>(length);
        slot.runs = runs;
        std::memcpy(slot.text, out.data() + start, length);
        return;
    }
    const std::size_t start = out.size();
    out.append(hit->text, hit->length);
    char digits[9];
    fractionDigits(nanoseconds, digits);
    for (std::size_t run = 0; run < hit->runs.count; ++run) {
        for (std::size_t digit = 0; digit < hit->runs.length[run]; ++digit) {
            out[start + hit->runs.offset[run] + digit] = digit < sizeof digits ? digits[digit] : '0';
        }
    }
}

std::string DateFormatter::string(std::chrono::system_clock::time_point date) const {
    std::string out;
    out.reserve(pattern_.size() + 8);
    appendTo(out, date);
    return out;
}

}  // namespace tavit::common::logging
