#include "tavit/common/logging/DateFormatter.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace tavit::common::logging {

namespace {

// The value in decimal, zero-padded to `width` digits ("%0*ld").
void appendNumber(std::string& out, long value, std::size_t width) {
    char digits[24];
    std::size_t length = 0;
    const bool negative = value < 0;
    unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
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

DateFormatter::DateFormatter(std::string pattern) : pattern_(std::move(pattern)) {
    // localtime_r reads the time zone once per process unless told to look again.
    ::tzset();
    g_timeZoneReads.fetch_add(1, std::memory_order_acq_rel);
}

std::string DateFormatter::string(std::chrono::system_clock::time_point date) const {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto nanoseconds = duration_cast<std::chrono::nanoseconds>(date - seconds).count();
    const std::time_t time = static_cast<std::time_t>(seconds.time_since_epoch().count());
    std::tm local{};
    if (!localTime(time, local)) {
        return {};
    }

    std::string out;
    out.reserve(pattern_.size() + 8);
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
            case 'S': {
                char fraction[9];
                long rest = static_cast<long>(nanoseconds);
                for (int digit = 8; digit >= 0; --digit) {
                    fraction[digit] = static_cast<char>('0' + rest % 10);
                    rest /= 10;
                }
                for (std::size_t digit = 0; digit < count; ++digit) {
                    out += digit < sizeof fraction ? fraction[digit] : '0';
                }
                break;
            }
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
    return out;
}

}  // namespace tavit::common::logging
