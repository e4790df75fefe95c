/*
 * Turns loosely typed stored settings into checked values and, from these and the account's
 * feature flags, decides whether add-in updates are on and which channels they use. The
 * constructor reads each key once; the Boolean and number parsers give no value for what they
 * cannot read, so a default or an absent override takes its place. evaluateUpdatePolicy then works
 * on that snapshot alone and does not go back to the store.
 */
#include "tavit/addin/updates/TavitUpdaterPreferences.h"

#include <algorithm>
#include <cmath>

namespace tavit::addin::updates {

namespace {

using platform::settings::Json;

// White space and line breaks, as trimmed from settings texts.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only A to Z change, whatever the locale, so the bytes of other UTF-8 characters pass through
// untouched.
std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// The store's text reading: a text as it is, a number as its text form, anything else empty.
std::string textOf(const std::optional<Json>& stored) {
    if (!stored)
        return {};
    if (stored->is_string())
        return stored->get<std::string>();
    if (stored->is_number())
        return stored->dump();
    return {};
}

// Any number but a Boolean (the JSON store keeps Booleans apart from numbers).
std::optional<double> numberOf(const std::optional<Json>& stored) {
    if (!stored || !stored->is_number())
        return std::nullopt;
    return stored->get<double>();
}

}  // namespace

TavitUpdaterPreferences::TavitUpdaterPreferences(const platform::settings::UserDefaults& defaults) {
    automaticChecksEnabled = parseBool(defaults.object(kEnableAutomaticChecksKey)).value_or(false);
    sparkleUpdateChannels = parseChannels(textOf(defaults.object(kUpdateChannelKey)));
    automaticallyUpdate = parseBool(defaults.object(kAutomaticallyUpdateKey)).value_or(false);
    postponeUpdateInterval =
        parsePositiveInterval(defaults.object(kPostponeUpdateIntervalKey)).value_or(kDefaultInterval);
    // Read with parseNumber and not parsePositiveInterval, so zero and negative numbers survive to
    // the range check below: a stored -5 becomes the minimum here, while as a postpone interval it
    // would give the default.
    const double scheduled =
        parseNumber(defaults.object(kScheduledCheckIntervalKey)).value_or(kDefaultInterval);
    // This test must come first. Infinity and NaN both fail the comparison with the minimum and
    // would otherwise be kept as the interval.
    if (!std::isfinite(scheduled))
        scheduledCheckInterval = kDefaultInterval;
    else if (scheduled <= kMinimumScheduledCheckInterval)
        scheduledCheckInterval = kMinimumScheduledCheckInterval;
    else
        scheduledCheckInterval = scheduled;
    localEnabledOverride = parseBool(defaults.object(kLocalEnabledOverrideKey));
    // The presence of the key makes the override, not its content: a stored Boolean or a lone
    // comma gives an empty list, which evaluateUpdatePolicy still puts before the other sources.
    if (std::optional<Json> channels = defaults.object(kLocalChannelOverrideKey))
        localChannelOverride = parseChannels(textOf(channels));
}

TavitUpdaterPreferences TavitUpdaterPreferences::current() {
    return TavitUpdaterPreferences(platform::settings::UserDefaults::standard());
}

std::optional<bool> TavitUpdaterPreferences::parseBool(const std::optional<Json>& stored) {
    if (!stored)
        return std::nullopt;
    if (stored->is_boolean())
        return stored->get<bool>();
    // Any number other than zero is true, so 0.5 and -1 count as well as 1.
    if (stored->is_number())
        return stored->get<double>() != 0;
    if (!stored->is_string())
        return std::nullopt;
    // trimmed returns a view into the temporary string, which lives only until this statement
    // ends; asciiLowercased makes the copy that is kept. " Yes\n" becomes "yes".
    const std::string text = asciiLowercased(trimmed(stored->get<std::string>()));
    if (text == "1" || text == "true" || text == "yes" || text == "on")
        return true;
    if (text == "0" || text == "false" || text == "no" || text == "off")
        return false;
    return std::nullopt;
}

// Keeps the order of first appearance and the letter case, and drops empty and repeated names:
// "beta, ,nightly,beta" gives beta and nightly.
std::vector<std::string> TavitUpdaterPreferences::parseChannels(std::string_view text) {
    std::vector<std::string> channels;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further comma, find returns npos, which the minimum cuts to the text's size;
        // start then moves past the size and ends the loop. For "a,b" the pieces are 0 to 1 and 2
        // to 3, and start ends at 4.
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string_view piece = trimmed(text.substr(start, end - start));
        if (!piece.empty() && std::find(channels.begin(), channels.end(), piece) == channels.end())
            channels.emplace_back(piece);
        start = end + 1;
    }
    return channels;
}

std::optional<double> TavitUpdaterPreferences::parsePositiveInterval(const std::optional<Json>& stored) {
    const std::optional<double> value = numberOf(stored);
    // Only stored numbers get this far: numberOf does not parse text, so an interval saved as a
    // string is treated like a missing one.
    if (!value || !std::isfinite(*value) || *value <= 0)
        return std::nullopt;
    return value;
}

std::optional<double> TavitUpdaterPreferences::parseNumber(const std::optional<Json>& stored) {
    return numberOf(stored);
}

// The local switch beats the account's flag. Channels come from the first source that has them:
// local override, stored channels, account flag, and finally an empty list.
AddinUpdatePolicy evaluateUpdatePolicy(const TavitUpdaterPreferences& preferences,
                                       const std::optional<AccountFeatureFlags>& featureFlags) {
    std::optional<std::string> channelFlag;
    if (featureFlags) {
        // Stays false when the flag is missing or holds something other than a Boolean, so updates
        // then need the local override.
        bool accountFlag = false;
        if (const auto found = featureFlags->find(kAutoUpdateFeatureFlag); found != featureFlags->end()) {
            if (const bool* value = std::get_if<bool>(&found->second))
                accountFlag = *value;
        }
        if (!preferences.localEnabledOverride.value_or(accountFlag))
            return AddinUpdatePolicy::disabled(AddinUpdatePolicy::kDisabledReason);
        if (const auto found = featureFlags->find(kUpdateChannelFeatureFlag); found != featureFlags->end()) {
            if (const std::string* value = std::get_if<std::string>(&found->second))
                channelFlag = *value;
        }
    } else if (preferences.localEnabledOverride != true) {
        // Without account flags only an explicit local true enables updates; an absent override
        // compares unequal to true, just as false does.
        return AddinUpdatePolicy::disabled(AddinUpdatePolicy::kDisabledReason);
    }
    if (preferences.localChannelOverride)
        return AddinUpdatePolicy::enabled(*preferences.localChannelOverride);
    // Unlike the local override above, an empty list here means not set and lets the account's
    // flag decide.
    if (!preferences.sparkleUpdateChannels.empty())
        return AddinUpdatePolicy::enabled(preferences.sparkleUpdateChannels);
    if (channelFlag)
        return AddinUpdatePolicy::enabled(TavitUpdaterPreferences::parseChannels(*channelFlag));
    return AddinUpdatePolicy::enabled({});
}

}  // namespace tavit::addin::updates
