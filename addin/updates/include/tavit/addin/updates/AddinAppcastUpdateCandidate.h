// One feed item with the add-in's extension: what the update check chooses from and the stager downloads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/common/appcast/SUAppcast.h"
#include "tavit/common/appcast/SUAppcastItem.h"
#include "tavit/common/appcast/SUVersionComparison.h"
#include "tavit/addin/updates/AddinAppcastCustomItem.h"
#include "tavit/url/Url.h"

namespace tavit::addin::updates {

struct AddinAppcastUpdateCandidate {
    common::appcast::SUAppcastItem appcastItem;
    std::optional<platform::url::Url> addinPackageURL;
    std::optional<std::int64_t> addinPackageLength;
    std::optional<std::string> addinPackageMimeType;
    std::optional<std::string> minimumPowerPointVersion;

    // Takes the first custom item of the item's build version out of `customItemsByBuild`, so that the n-th
    // feed item of a version gets the n-th custom item of that version; without one, the package fields and
    // the minimum stay absent.
    AddinAppcastUpdateCandidate(common::appcast::SUAppcastItem appcastItem,
                                AddinAppcastCustomItem::ByBuildVersion& customItemsByBuild);

    struct FeedCandidates {
        common::appcast::SUAppcast appcast;
        // One per item of the appcast, in its order.
        std::vector<AddinAppcastUpdateCandidate> candidates;
    };

    // Reads the feed twice from the same bytes: once by the appcast reader, with the item state resolved
    // against `currentBuild`, and once for the add-in's elements, which are then paired with the items.
    // Throws the appcast reader's errors and the XML layer's errors unchanged.
    static FeedCandidates candidates(std::string_view appcastData, const platform::url::Url& appcastURL,
                                     std::int64_t currentBuild);

    // The first candidate whose item the appcast driver chooses among all the candidates' items, with the
    // standard version comparator; nothing when it chooses none.
    static std::optional<AddinAppcastUpdateCandidate> bestCandidate(
        const std::vector<AddinAppcastUpdateCandidate>& candidates);

    friend bool operator==(const AddinAppcastUpdateCandidate&, const AddinAppcastUpdateCandidate&) = default;
};

// The update check's rule, tested in order: the item is among `supportedItems`, the package has an address,
// the build is a decimal integer above the running build, and the running PowerPoint version is not older
// than the minimum by `comparator` (the standard version comparator).
bool isEligibleCandidate(const AddinAppcastUpdateCandidate& candidate,
                         const std::vector<common::appcast::SUAppcastItem>& supportedItems, std::int64_t runningBuild,
                         std::string_view runningPowerPointVersion,
                         const common::appcast::SUVersionComparison& comparator);

// What the update check takes from a read feed: the latest update the feed knows of, whatever the filters,
// and the update to stage, if any.
struct AddinUpdateChoice {
    std::optional<AddinAppcastUpdateCandidate> latest;
    std::optional<AddinAppcastUpdateCandidate> update;
};

// The feed's items for this platform and `allowedChannels` that pass the supported-items filter (phased
// rollout, system and minimum-autoupdate tests against the decimal text of `currentBuild`), then the best of
// the candidates eligible among them.
AddinUpdateChoice chooseAddinUpdate(const AddinAppcastUpdateCandidate::FeedCandidates& feed,
                                    const std::vector<std::string>& allowedChannels,
                                    std::optional<std::uint64_t> phasedUpdateGroup,
                                    std::chrono::system_clock::time_point currentDate,
                                    std::int64_t currentBuild, std::string_view currentPowerPointVersion);

// The target version of an update telemetry session: "1.15.0" and "12" give "1.15.0.12"; a version that
// already ends in "." and the build stays as it is.
std::string versionLabel(std::string_view version, std::string_view build);

}  // namespace tavit::addin::updates
