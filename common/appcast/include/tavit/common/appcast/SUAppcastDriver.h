// Which item of a feed to install now: filters for the platform, channels, installed version, system,
// hardware, phased rollout, major upgrades and skipped updates, and the newest remaining item. Pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavit/common/appcast/SPUSkippedUpdate.h"
#include "tavit/common/appcast/SUAppcast.h"

namespace tavit::common::appcast {

class SUAppcastDriver {
  public:
    SUAppcastDriver() = delete;

    // Each filter copies the items it keeps from a feed given as a value to keep, and moves them from one
    // given to be used up (a filter's own result, say).
    static SUAppcast filterAppcast(const SUAppcast& appcast, const std::vector<std::string>& allowedChannels);
    static SUAppcast filterAppcast(SUAppcast&& appcast, const std::vector<std::string>& allowedChannels);

    static SUAppcast filterSupportedAppcast(const SUAppcast& appcast,
                                            std::optional<std::uint64_t> phasedUpdateGroup,
                                            const std::optional<SPUSkippedUpdate>& skippedUpdate,
                                            std::chrono::system_clock::time_point currentDate,
                                            const std::string& hostVersion,
                                            const SUVersionComparison& versionComparator, bool testOSVersion,
                                            bool testMinimumAutoupdateVersion);
    static SUAppcast filterSupportedAppcast(SUAppcast&& appcast,
                                            std::optional<std::uint64_t> phasedUpdateGroup,
                                            const std::optional<SPUSkippedUpdate>& skippedUpdate,
                                            std::chrono::system_clock::time_point currentDate,
                                            const std::string& hostVersion,
                                            const SUVersionComparison& versionComparator, bool testOSVersion,
                                            bool testMinimumAutoupdateVersion);

    // The host version and comparator take no part in the decision.
    static bool itemIsReadyForPhasedRollout(const SUAppcastItem& item,
                                            std::optional<std::uint64_t> phasedUpdateGroup,
                                            std::chrono::system_clock::time_point currentDate,
                                            const std::string& hostVersion,
                                            const SUVersionComparison& versionComparator);

    static bool containsSkippedUpdate(const SUAppcastItem& item,
                                      const std::optional<SPUSkippedUpdate>& skippedUpdate,
                                      bool hostPassesSkippedMajorVersion,
                                      const SUVersionComparison& versionComparator);

    // The first item of the highest version; nullopt for no items.
    static std::optional<SUAppcastItem> bestItem(const std::vector<SUAppcastItem>& items,
                                                 const SUVersionComparison& comparator);
    // As above; `deltaItem` receives the best item's delta from `hostVersion`, or nothing.
    static std::optional<SUAppcastItem> bestItem(const std::vector<SUAppcastItem>& items,
                                                 std::optional<SUAppcastItem>& deltaItem,
                                                 const std::string& hostVersion,
                                                 const SUVersionComparison& comparator);

    static std::optional<SUAppcastItem> deltaUpdate(const SUAppcastItem& item,
                                                    const std::string& hostVersion);
};

}  // namespace tavit::common::appcast
