/*
 * Reads and writes the updater's preferences through defaults_, turning stored seconds into chrono
 * types and putting a fallback or a limit in place of numbers that make no usable check interval.
 */
#include "tavit/app/update/UpdaterSettings.h"

#include <algorithm>
#include <cmath>

namespace tavit::app::update {

std::optional<bool> UpdaterSettings::automaticChecksEnabled() const {
    return defaults_.get<bool>(kEnableAutomaticChecksKey);
}

void UpdaterSettings::setAutomaticChecksEnabled(bool enabled) {
    defaults_.set(kEnableAutomaticChecksKey, enabled);
}

std::chrono::seconds UpdaterSettings::checkInterval() const {
    const std::optional<double> seconds = defaults_.get<double>(kScheduledCheckIntervalKey);
    // This test has to come before the clamp: NaN compares false with both bounds, so std::clamp
    // would pass it on to the integer cast, where the result is undefined.
    if (!seconds || !std::isfinite(*seconds))
        return kDefaultCheckInterval;
    // Ten years is far beyond any schedule and still fits every clock's range.
    constexpr double kLongest = 10.0 * 365 * 24 * 60 * 60;
    // A stored 1e12 becomes 315360000 seconds, and a value below the minimum becomes the minimum.
    const double clamped = std::clamp(*seconds, static_cast<double>(kMinimumCheckInterval.count()), kLongest);
    return std::chrono::seconds(static_cast<std::int64_t>(clamped));
}

std::optional<std::chrono::system_clock::time_point> UpdaterSettings::lastCheckTime() const {
    const std::optional<double> seconds = defaults_.get<double>(kLastCheckTimeKey);
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > 1e11)
        return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(*seconds)));
}

void UpdaterSettings::setLastCheckTime(std::chrono::system_clock::time_point time) {
    // Stored as fractional seconds since the clock's epoch, the unit lastCheckTime() reads back.
    defaults_.set(kLastCheckTimeKey, std::chrono::duration<double>(time.time_since_epoch()).count());
}

std::optional<std::string> UpdaterSettings::skippedVersion() const {
    return defaults_.get<std::string>(kSkippedVersionKey);
}

void UpdaterSettings::setSkippedVersion(const std::string& version) {
    defaults_.set(kSkippedVersionKey, version);
}

}  // namespace tavit::app::update
