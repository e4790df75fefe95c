#include "tavit/addin/updates/AddinAppcastUpdateCandidate.h"

#include <memory>

#include "tavit/common/appcast/SPUAppcastItemStateResolver.h"
#include "tavit/common/appcast/SUAppcastDriver.h"
#include "tavit/common/appcast/SUStandardVersionComparator.h"
#include "tavit/text/DecimalInteger.h"

namespace tavit::addin::updates {

using common::appcast::ComparisonResult;
using common::appcast::SUAppcastDriver;
using common::appcast::SUAppcastItem;
using common::appcast::SUStandardVersionComparator;

AddinAppcastUpdateCandidate::AddinAppcastUpdateCandidate(
    SUAppcastItem item, AddinAppcastCustomItem::ByBuildVersion& customItemsByBuild)
    : appcastItem(std::move(item)) {
    const auto group = customItemsByBuild.find(std::string_view(appcastItem.versionString()));
    if (group == customItemsByBuild.end() || group->second.empty())
        return;
    AddinAppcastCustomItem custom = std::move(group->second.front());
    group->second.pop_front();
    addinPackageURL = std::move(custom.addinPackageURL);
    addinPackageLength = custom.addinPackageLength;
    addinPackageMimeType = std::move(custom.addinPackageMimeType);
    minimumPowerPointVersion = std::move(custom.minimumPowerPointVersion);
}

AddinAppcastUpdateCandidate::FeedCandidates AddinAppcastUpdateCandidate::candidates(
    std::string_view appcastData, const platform::url::Url& appcastURL, std::int64_t currentBuild) {
    const std::string hostVersion = std::to_string(currentBuild);
    const common::appcast::SPUAppcastItemStateResolver stateResolver(
        hostVersion, std::make_shared<SUStandardVersionComparator>(), SUStandardVersionComparator());
    common::appcast::SUAppcast feed(appcastData, appcastURL, stateResolver);

    auto groups = AddinAppcastCustomItem::groupedByBuildVersion(
        AddinAppcastCustomItem::customItems(appcastData, appcastURL));
    std::vector<AddinAppcastUpdateCandidate> candidates;
    candidates.reserve(feed.items().size());
    for (const SUAppcastItem& item : feed.items())
        candidates.emplace_back(item, groups);
    return {std::move(feed), std::move(candidates)};
}

std::optional<AddinAppcastUpdateCandidate> AddinAppcastUpdateCandidate::bestCandidate(
    const std::vector<AddinAppcastUpdateCandidate>& candidates) {
    std::vector<SUAppcastItem> items;
    items.reserve(candidates.size());
    for (const auto& candidate : candidates)
        items.push_back(candidate.appcastItem);
    const std::optional<SUAppcastItem> best =
        SUAppcastDriver::bestItem(items, SUStandardVersionComparator::defaultComparator());
    if (!best)
        return std::nullopt;
    for (const auto& candidate : candidates) {
        if (candidate.appcastItem == *best)
            return candidate;
    }
    return std::nullopt;
}

bool isEligibleCandidate(const AddinAppcastUpdateCandidate& candidate,
                         const std::vector<SUAppcastItem>& supportedItems, std::int64_t runningBuild,
                         std::string_view runningPowerPointVersion,
                         const common::appcast::SUVersionComparison& comparator) {
    bool supported = false;
    for (const SUAppcastItem& item : supportedItems)
        supported = supported || item == candidate.appcastItem;
    if (!supported || !candidate.addinPackageURL)
        return false;
    const std::optional<std::int64_t> build =
        platform::text::parse_decimal_integer(candidate.appcastItem.versionString());
    if (!build || *build <= runningBuild)
        return false;
    if (!candidate.minimumPowerPointVersion || candidate.minimumPowerPointVersion->empty())
        return true;
    return comparator.compareVersion(runningPowerPointVersion, *candidate.minimumPowerPointVersion) !=
           ComparisonResult::orderedAscending;
}

AddinUpdateChoice chooseAddinUpdate(const AddinAppcastUpdateCandidate::FeedCandidates& feed,
                                    const std::vector<std::string>& allowedChannels,
                                    std::optional<std::uint64_t> phasedUpdateGroup,
                                    std::chrono::system_clock::time_point currentDate,
                                    std::int64_t currentBuild, std::string_view currentPowerPointVersion) {
    const SUStandardVersionComparator& comparator = SUStandardVersionComparator::defaultComparator();
    AddinUpdateChoice choice;
    choice.latest = AddinAppcastUpdateCandidate::bestCandidate(feed.candidates);

    const common::appcast::SUAppcast supported = SUAppcastDriver::filterSupportedAppcast(
        SUAppcastDriver::filterAppcast(feed.appcast, allowedChannels), phasedUpdateGroup, std::nullopt,
        currentDate, std::to_string(currentBuild), comparator, true, true);
    std::vector<AddinAppcastUpdateCandidate> eligible;
    for (const auto& candidate : feed.candidates) {
        if (isEligibleCandidate(candidate, supported.items(), currentBuild, currentPowerPointVersion,
                                comparator))
            eligible.push_back(candidate);
    }
    choice.update = AddinAppcastUpdateCandidate::bestCandidate(eligible);
    return choice;
}

}  // namespace tavit::addin::updates
