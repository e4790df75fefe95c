#include "tavit/common/logging/DateFormatter.h"

#include <cstdio>
#include <ctime>

namespace tavit::common::logging {

namespace {

void appendNumber(std::string& out, long value, std::size_t width) {
    char digits[24];
    const int length = std::snprintf(digits, sizeof digits, "%0*ld", static_cast<int>(width), value);
    out.append(digits, static_cast<std::size_t>(length > 0 ? length : 0));
}

}  // namespace

DateFormatter::DateFormatter(std::string pattern) : pattern_(std::move(pattern)) {
    // localtime_r reads the time zone once per process unless told to look again.
    ::tzset();
}

std::string DateFormatter::string(std::chrono::system_clock::time_point date) const {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto nanoseconds = duration_cast<std::chrono::nanoseconds>(date - seconds).count();
    const std::time_t time = static_cast<std::time_t>(seconds.time_since_epoch().count());
    std::tm local{};
    if (::localtime_r(&time, &local) == nullptr) {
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
                std::string fraction;
                appendNumber(fraction, static_cast<long>(nanoseconds), 9);
                for (std::size_t digit = 0; digit < count; ++digit) {
                    out += digit < fraction.size() ? fraction[digit] : '0';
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
