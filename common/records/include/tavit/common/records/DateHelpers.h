// Dates in file names and in the write times of Office's registration database.
#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>
#include <string>

namespace tavit::common {

// "2026_12_12__21_29_28": the date in the process's current time zone, read anew on every call.
std::string logFileTimestamp(std::chrono::system_clock::time_point date);

// The 100-nanosecond intervals of a Windows FILETIME.
using FileTimeTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

// Ticks since 1601-01-01 00:00:00 UTC for a date given as ticks since 1970-01-01 00:00:00 UTC.
// Dates before 1601 give 0 rather than wrapping around to a date far in the future.
std::uint64_t windowsFileTime(FileTimeTicks sinceUnixEpoch);

// The FILETIME of a date, truncated to whole ticks. Any precision is accepted so that both
// system_clock::now() and dates centuries away (such as 1601 itself) can be passed.
template <class Duration>
std::uint64_t windowsFileTime(std::chrono::sys_time<Duration> date) {
    return windowsFileTime(std::chrono::floor<FileTimeTicks>(date).time_since_epoch());
}

}  // namespace tavit::common
