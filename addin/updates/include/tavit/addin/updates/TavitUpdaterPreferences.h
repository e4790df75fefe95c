// The update preferences of the settings store, read afresh at every use and never written back, and the
// update policy that combines them with the account's feature flags.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavit/settings/UserDefaults.h"

namespace tavit::addin::updates {

inline constexpr const char* kEnableAutomaticChecksKey = "TavitSUEnableAutomaticChecks";
inline constexpr const char* kUpdateChannelKey = "TavitSUUpdateChannel";
inline constexpr const char* kAutomaticallyUpdateKey = "TavitSUAutomaticallyUpdate";
inline constexpr const char* kPostponeUpdateIntervalKey = "TavitSUPostponeUpdateInterval";
inline constexpr const char* kScheduledCheckIntervalKey = "TavitSUScheduledCheckInterval";
inline constexpr const char* kLocalEnabledOverrideKey = "TavitPowerPointMacAutoUpdateEnabled";
inline constexpr const char* kLocalChannelOverrideKey = "TavitPowerPointMacUpdateChannel";

inline constexpr const char* kAutoUpdateFeatureFlag = "2026-08:powerpoint-mac-auto-update";
inline constexpr const char* kUpdateChannelFeatureFlag = "2026-08:powerpoint-mac-update-channel";

// The value of one account feature flag: the same type as the add-in core's flag value, which the core
// hands over flag by flag.
using AccountFeatureFlagValue = std::variant<std::nullptr_t, bool, std::string, std::int64_t, double>;
using AccountFeatureFlags = std::map<std::string, AccountFeatureFlagValue>;

struct TavitUpdaterPreferences {
    static constexpr double kDefaultInterval = 86400;
    static constexpr double kMinimumScheduledCheckInterval = 3600;

    bool automaticChecksEnabled = false;
    std::vector<std::string> sparkleUpdateChannels;
    bool automaticallyUpdate = false;
    double postponeUpdateInterval = kDefaultInterval;
    double scheduledCheckInterval = kDefaultInterval;
    std::optional<bool> localEnabledOverride;
    std::optional<std::vector<std::string>> localChannelOverride;

    explicit TavitUpdaterPreferences(const platform::settings::UserDefaults& defaults);
    // Over the process's standard settings store.
    static TavitUpdaterPreferences current();

    // Each reads what the store holds under a key (nothing when there is no value).
    static std::optional<bool> parseBool(const std::optional<platform::settings::Json>& stored);
    static std::vector<std::string> parseChannels(std::string_view text);
    static std::optional<double> parsePositiveInterval(const std::optional<platform::settings::Json>& stored);
    static std::optional<double> parseNumber(const std::optional<platform::settings::Json>& stored);

    friend bool operator==(const TavitUpdaterPreferences&, const TavitUpdaterPreferences&) = default;
};

class AddinUpdatePolicy {
  public:
    static constexpr const char* kDisabledReason =
        "update feature is not enabled for the current account or local override";

    static AddinUpdatePolicy enabled(std::vector<std::string> channels) {
        return AddinUpdatePolicy(Enabled{std::move(channels)});
    }
    static AddinUpdatePolicy disabled(std::string reason) {
        return AddinUpdatePolicy(Disabled{std::move(reason)});
    }

    bool isEnabled() const { return std::holds_alternative<Enabled>(value_); }
    // The channels to accept when enabled; null when disabled.
    const std::vector<std::string>* channels() const {
        const Enabled* enabled = std::get_if<Enabled>(&value_);
        return enabled ? &enabled->channels : nullptr;
    }
    // The reason when disabled; null when enabled.
    const std::string* reason() const {
        const Disabled* disabled = std::get_if<Disabled>(&value_);
        return disabled ? &disabled->reason : nullptr;
    }

    friend bool operator==(const AddinUpdatePolicy&, const AddinUpdatePolicy&) = default;

  private:
    struct Enabled {
        std::vector<std::string> channels;
        friend bool operator==(const Enabled&, const Enabled&) = default;
    };
    struct Disabled {
        std::string reason;
        friend bool operator==(const Disabled&, const Disabled&) = default;
    };
    explicit AddinUpdatePolicy(std::variant<Enabled, Disabled> value) : value_(std::move(value)) {}

    std::variant<Enabled, Disabled> value_;
};

// The account's flags are none while they have not been loaded.
AddinUpdatePolicy evaluateUpdatePolicy(const TavitUpdaterPreferences& preferences,
                                       const std::optional<AccountFeatureFlags>& featureFlags);

}  // namespace tavit::addin::updates
