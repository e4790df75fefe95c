// The self-update's settings in the app's settings domain, under the names the updater has always used,
// so that an administrator's or a user's value (also "-Key value" for one run) keeps working:
//   "SUEnableAutomaticChecks"   whether scheduled background checks run; absent until the user is asked
//   "SUScheduledCheckInterval"  seconds between scheduled checks (default one day, at least one hour)
//   "SULastCheckTime"           when the last check finished, seconds since 1970
//   "SUSkippedVersion"          the build version the user chose to skip
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "tavit/settings/UserDefaults.h"

namespace tavit::app::update {

class UpdaterSettings {
  public:
    static constexpr const char* kEnableAutomaticChecksKey = "SUEnableAutomaticChecks";
    static constexpr const char* kScheduledCheckIntervalKey = "SUScheduledCheckInterval";
    static constexpr const char* kLastCheckTimeKey = "SULastCheckTime";
    static constexpr const char* kSkippedVersionKey = "SUSkippedVersion";

    static constexpr std::chrono::seconds kDefaultCheckInterval{24 * 60 * 60};
    static constexpr std::chrono::seconds kMinimumCheckInterval{60 * 60};

    explicit UpdaterSettings(platform::settings::UserDefaults defaults) : defaults_(std::move(defaults)) {}

    // None until the user answered the permission question (or a setting gives the answer).
    std::optional<bool> automaticChecksEnabled() const;
    void setAutomaticChecksEnabled(bool enabled);
    // Clamped to at least kMinimumCheckInterval; the default for an absent or unreadable value.
    std::chrono::seconds checkInterval() const;
    std::optional<std::chrono::system_clock::time_point> lastCheckTime() const;
    void setLastCheckTime(std::chrono::system_clock::time_point time);
    std::optional<std::string> skippedVersion() const;
    void setSkippedVersion(const std::string& version);

  private:
    platform::settings::UserDefaults defaults_;
};

}  // namespace tavit::app::update
