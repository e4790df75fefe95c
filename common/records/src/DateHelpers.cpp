#include "tavit/common/records/DateHelpers.h"

#include <ctime>

namespace tavit::common {

std::string logFileTimestamp(std::chrono::system_clock::time_point date) {
    const std::time_t seconds =
        static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count());
    // localtime_r alone need not notice a changed TZ.
    ::tzset();
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr)
        return {};
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y_%m_%d__%H_%M_%S", &local);
    return std::string(text, length);
}

std::uint64_t windowsFileTime(FileTimeTicks sinceUnixEpoch) {
    // 1601-01-01 to 1970-01-01: 369 years with 89 leap days.
    constexpr FileTimeTicks kUnixEpochSince1601 = std::chrono::seconds(11'644'473'600);
    if (sinceUnixEpoch < -kUnixEpochSince1601)
        return 0;
    // Unsigned so that dates near the end of the signed range still add without overflow.
    return static_cast<std::uint64_t>(kUnixEpochSince1601.count()) +
           static_cast<std::uint64_t>(sinceUnixEpoch.count());
}

}  // namespace tavit::common
