/*
 * Narrows an appcast to the items a host may be offered and picks the newest of them. Each filter
 * builds a predicate and hands it to the appcast: one looks at platform, deltas, minimum update
 * version and channel, the other at system requirements, rollout, major upgrades and skipped
 * versions. bestItem does no filtering itself, so a list that has not been through both filters
 * can yield an item they would drop. Nothing is kept between calls; host version, date and skipped
 * update arrive as arguments.
 */
#include "tavit/common/appcast/SUAppcastDriver.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace tavit::common::appcast {

namespace {

// compareVersion(a, b) gives this when a is older than b, so a test for != kOlder reads as "a is
// the same or newer".
constexpr auto kOlder = ComparisonResult::orderedAscending;

// True when no major version was skipped or the host has already reached the skipped one, so that
// the major skip no longer applies. The empty check comes first to keep an empty string away from
// the comparator.
bool hostPassesSkippedMajorVersion(const std::optional<SPUSkippedUpdate>& skippedUpdate,
                                   const std::string& hostVersion, const SUVersionComparison& comparator) {
    return !skippedUpdate || !skippedUpdate->majorVersion || skippedUpdate->majorVersion->empty() ||
           comparator.compareVersion(hostVersion, *skippedUpdate->majorVersion) != kOlder;
}

}  // namespace

namespace {

std::function<bool(const SUAppcastItem&)> channelFilter(const std::vector<std::string>& allowedChannels) {
    // Holds the caller's vector by reference, so the predicate must not outlive it; filterAppcast
    // uses it within a single expression. An item without a channel passes whatever the list
    // holds, even an empty one.
    return [&allowedChannels](const SUAppcastItem& item) {
        return item.isMacOsUpdate() && !item.isDeltaUpdate() && item.minimumUpdateVersionIsOK() &&
               (!item.channel() || std::find(allowedChannels.begin(), allowedChannels.end(),
                                             *item.channel()) != allowedChannels.end());
    };
}

std::function<bool(const SUAppcastItem&)> supportFilter(
    std::optional<std::uint64_t> phasedUpdateGroup, const std::optional<SPUSkippedUpdate>& skippedUpdate,
    std::chrono::system_clock::time_point currentDate, const std::string& hostVersion,
    const SUVersionComparison& versionComparator, bool testOSVersion, bool testMinimumAutoupdateVersion) {
    // Depends on the host alone, so it is worked out once here and not again for each item.
    const bool hostPasses = hostPassesSkippedMajorVersion(skippedUpdate, hostVersion, versionComparator);
    // The group, date, flags and hostPasses are copied, but the three named captures are
    // references and must stay alive while the predicate is in use.
    return [=, &skippedUpdate, &hostVersion, &versionComparator](const SUAppcastItem& item) {
        const bool systemOK = !testOSVersion || (item.minimumOperatingSystemVersionIsOK() &&
                                                 item.maximumOperatingSystemVersionIsOK() &&
                                                 item.arm64HardwareRequirementIsOK());
        return systemOK &&
               SUAppcastDriver::itemIsReadyForPhasedRollout(item, phasedUpdateGroup, currentDate, hostVersion,
                                                            versionComparator) &&
               (!testMinimumAutoupdateVersion || !item.isMajorUpgrade()) &&
               !SUAppcastDriver::containsSkippedUpdate(item, skippedUpdate, hostPasses, versionComparator);
    };
}

}  // namespace

SUAppcast SUAppcastDriver::filterAppcast(const SUAppcast& appcast,
                                         const std::vector<std::string>& allowedChannels) {
    return appcast.copyByFilteringItems(channelFilter(allowedChannels));
}

SUAppcast SUAppcastDriver::filterAppcast(SUAppcast&& appcast,
                                         const std::vector<std::string>& allowedChannels) {
    // The appcast is given up here as an rvalue, so the caller must not rely on its contents
    // afterwards.
    return std::move(appcast).filteringItems(channelFilter(allowedChannels));
}

SUAppcast SUAppcastDriver::filterSupportedAppcast(const SUAppcast& appcast,
                                                  std::optional<std::uint64_t> phasedUpdateGroup,
                                                  const std::optional<SPUSkippedUpdate>& skippedUpdate,
                                                  std::chrono::system_clock::time_point currentDate,
                                                  const std::string& hostVersion,
                                                  const SUVersionComparison& versionComparator,
                                                  bool testOSVersion, bool testMinimumAutoupdateVersion) {
    return appcast.copyByFilteringItems(supportFilter(phasedUpdateGroup, skippedUpdate, currentDate,
                                                      hostVersion, versionComparator, testOSVersion,
                                                      testMinimumAutoupdateVersion));
}

SUAppcast SUAppcastDriver::filterSupportedAppcast(SUAppcast&& appcast,
                                                  std::optional<std::uint64_t> phasedUpdateGroup,
                                                  const std::optional<SPUSkippedUpdate>& skippedUpdate,
                                                  std::chrono::system_clock::time_point currentDate,
                                                  const std::string& hostVersion,
                                                  const SUVersionComparison& versionComparator,
                                                  bool testOSVersion, bool testMinimumAutoupdateVersion) {
    return std::move(appcast).filteringItems(supportFilter(phasedUpdateGroup, skippedUpdate, currentDate,
                                                           hostVersion, versionComparator, testOSVersion,
                                                           testMinimumAutoupdateVersion));
}

bool SUAppcastDriver::itemIsReadyForPhasedRollout(const SUAppcastItem& item,
                                                  std::optional<std::uint64_t> phasedUpdateGroup,
                                                  std::chrono::system_clock::time_point currentDate,
                                                  const std::string& /*hostVersion*/,
                                                  const SUVersionComparison& /*versionComparator*/) {
    // The wait applies only when group, interval and date are all known; a critical update skips
    // it.
    if (!phasedUpdateGroup || item.isCriticalUpdate() || !item.phasedRolloutInterval() || !item.date()) {
        return true;
    }
    // Group n waits n intervals after the item's date. With an interval of 86400 seconds, group 3
    // needs 259200: an item two days old (172800) is held back, one exactly three days old passes.
    // Group 0 only waits for the date itself, since a future date makes elapsed negative.
    const double elapsed = std::chrono::duration<double>(currentDate - *item.date()).count();
    return static_cast<double>(*item.phasedRolloutInterval()) * static_cast<double>(*phasedUpdateGroup) <=
           elapsed;
}

bool SUAppcastDriver::containsSkippedUpdate(const SUAppcastItem& item,
                                            const std::optional<SPUSkippedUpdate>& skippedUpdate,
                                            bool hostPassesSkippedMajorVersion,
                                            const SUVersionComparison& versionComparator) {
    if (!skippedUpdate) {
        return false;
    }
    const auto& major = skippedUpdate->majorVersion;
    const auto& minimumAutoupdate = item.minimumAutoupdateVersion();
    // A skipped major version covers an item whose minimum autoupdate version is not above it.
    // With host 1.5, skipped major 2.0 and an item minimum of 2.0, the item is covered; with a
    // minimum of 3.0 it is not.
    if (!hostPassesSkippedMajorVersion && major && minimumAutoupdate &&
        versionComparator.compareVersion(*major, *minimumAutoupdate) != kOlder) {
        const auto& below = item.ignoreSkippedUpgradesBelowVersion();
        const auto& subrelease = skippedUpdate->majorSubreleaseVersion;
        // An item can lift the major skip for older subreleases: if it names 2.3 and the user
        // skipped at 2.1, the skip does not hold here, and only the minor check below can still
        // hide the item.
        if (!below || (subrelease && versionComparator.compareVersion(*subrelease, *below) != kOlder)) {
            return true;
        }
    }
    const auto& minor = skippedUpdate->minorVersion;
    // Skipping 2.1 hides 2.1 and anything older, while 2.2 is offered.
    return minor && versionComparator.compareVersion(*minor, item.versionString()) != kOlder;
}

std::optional<SUAppcastItem> SUAppcastDriver::bestItem(const std::vector<SUAppcastItem>& items,
                                                       const SUVersionComparison& comparator) {
    const SUAppcastItem* best = nullptr;
    for (const SUAppcastItem& item : items) {
        // Only a strictly newer item replaces the current best, so the first of several equal
        // versions wins. An empty list leaves best null and gives nothing.
        if (best == nullptr ||
            comparator.compareVersion(best->versionString(), item.versionString()) == kOlder) {
            best = &item;
        }
    }
    return best ? std::optional<SUAppcastItem>(*best) : std::nullopt;
}

std::optional<SUAppcastItem> SUAppcastDriver::bestItem(const std::vector<SUAppcastItem>& items,
                                                       std::optional<SUAppcastItem>& deltaItem,
                                                       const std::string& hostVersion,
                                                       const SUVersionComparison& comparator) {
    auto best = bestItem(items, comparator);
    // Overwritten on every call, so a delta left from an earlier call is cleared when there is no
    // match.
    deltaItem = best ? deltaUpdate(*best, hostVersion) : std::nullopt;
    return best;
}

std::optional<SUAppcastItem> SUAppcastDriver::deltaUpdate(const SUAppcastItem& item,
                                                          const std::string& hostVersion) {
    const auto& deltas = item.deltaUpdates();
    // Looked up by exact string, not through a comparator: a delta listed for "1.0" is not found
    // for host "1.0.0".
    const auto it = deltas.find(hostVersion);
    return it == deltas.end() ? std::nullopt : std::optional<SUAppcastItem>(it->second);
}

}  // namespace tavit::common::appcast
