/*
 * Pairs each item of an appcast feed with the add-in's own data for it and chooses the update to
 * offer. candidates reads the feed once, collecting both kinds of item, and joins them by build
 * text in feed order. chooseAddinUpdate then names the newest candidate of the whole feed and,
 * separately, the newest one that passes the feed filters and the add-in's own rules on package,
 * build and PowerPoint version. Feed order matters throughout: it settles ties between equal
 * versions and lets the filtered items be matched back to their candidates in one walk.
 */
#include "tavit/addin/updates/AddinAppcastUpdateCandidate.h"

#include <algorithm>
#include <functional>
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

// Takes the first remaining record of the same build out of the map, so the map shrinks as
// candidates are made and they have to be made in feed order. With two feed items of build 3970,
// the first gets the front record and the second the one after it. Without a match the package URL
// stays unset, which is enough to keep the candidate from being eligible.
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
    // The add-in's own elements are read from the same item elements, in the same reading of the feed.
    std::vector<AddinAppcastCustomItem> customItems;
    // Runs while the feed below is being constructed and holds customItems by reference, so that
    // vector must exist before the feed and is complete only once the feed's constructor has
    // returned.
    const std::function<void(const platform::xml::XmlNode&)> readCustomItem =
        [&customItems, &appcastURL](const platform::xml::XmlNode& node) {
            if (auto item = AddinAppcastCustomItem::parse(node, appcastURL))
                customItems.push_back(std::move(*item));
        };
    common::appcast::SUAppcast feed(appcastData, appcastURL, stateResolver, readCustomItem);

    auto groups = AddinAppcastCustomItem::groupedByBuildVersion(std::move(customItems));
    std::vector<AddinAppcastUpdateCandidate> candidates;
    candidates.reserve(feed.items().size());
    // Each candidate holds its own copy of the item, so the feed can be moved into the result
    // afterwards.
    for (const SUAppcastItem& item : feed.items())
        candidates.emplace_back(item, groups);
    return {std::move(feed), std::move(candidates)};
}

std::optional<AddinAppcastUpdateCandidate> AddinAppcastUpdateCandidate::bestCandidate(
    const std::vector<AddinAppcastUpdateCandidate>& candidates) {
    // The driver's rule without copying the items: the first of the newest versions. An earlier candidate
    // equal to that item would have the same version and have been chosen first.
    const SUStandardVersionComparator& comparator = SUStandardVersionComparator::defaultComparator();
    const AddinAppcastUpdateCandidate* best = nullptr;
    for (const auto& candidate : candidates) {
        // Only a strictly newer version replaces the best so far: for builds 3967, 3970, 3970 the
        // middle one stays chosen.
        if (best == nullptr || comparator.compareVersion(best->appcastItem.versionString(),
                                                         candidate.appcastItem.versionString()) ==
                                   ComparisonResult::orderedAscending)
            best = &candidate;
    }
    if (best == nullptr)
        return std::nullopt;
    return *best;
}

namespace {

// The rule of isEligibleCandidate after the test of the supported items.
bool isEligibleSupportedCandidate(const AddinAppcastUpdateCandidate& candidate, std::int64_t runningBuild,
                                  std::string_view runningPowerPointVersion,
                                  const common::appcast::SUVersionComparison& comparator) {
    if (!candidate.addinPackageURL)
        return false;
    // The version has to be a plain integer here, so a dotted one such as 1.14.1 is never
    // eligible. The build must also be strictly higher: with 3967 running, 3967 is refused and
    // 3968 goes on to the next test.
    const std::optional<std::int64_t> build =
        platform::text::parse_decimal_integer(candidate.appcastItem.versionString());
    if (!build || *build <= runningBuild)
        return false;
    if (!candidate.minimumPowerPointVersion || candidate.minimumPowerPointVersion->empty())
        return true;
    // An equal version is enough: for a minimum of 16.89, PowerPoint 16.89 passes and 16.88 does
    // not.
    return comparator.compareVersion(runningPowerPointVersion, *candidate.minimumPowerPointVersion) !=
           ComparisonResult::orderedAscending;
}

// Which candidates are among `supported`. The supported items are the feed's own items kept by filters
// that look at one item at a time, so they come in the candidates' order: one walk over both pairs them,
// comparing each item at most twice. Candidates not in the feed's order fall back to a search per item.
std::vector<bool> supportedCandidates(const std::vector<AddinAppcastUpdateCandidate>& candidates,
                                      const std::vector<SUAppcastItem>& supported) {
    std::vector<bool> result(candidates.size(), false);
    std::size_t next = 0;
    for (std::size_t i = 0; i < candidates.size() && next < supported.size(); ++i) {
        // For candidates A, B, C, D and supported items B, D, the walk passes A, marks B, passes C
        // and marks D, which uses up the supported items. With no supported items it ends at once
        // with nothing marked.
        if (candidates[i].appcastItem == supported[next]) {
            result[i] = true;
            ++next;
        }
    }
    if (next == supported.size())
        return result;
    // Every entry is written again, so marks left by the unfinished walk do not survive.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        result[i] =
            std::find(supported.begin(), supported.end(), candidates[i].appcastItem) != supported.end();
    return result;
}

}  // namespace

// Judges a single candidate, searching the supported items from the start each time.
// chooseAddinUpdate answers the same question for a whole feed through supportedCandidates, and
// both share the remaining rule so that they agree.
bool isEligibleCandidate(const AddinAppcastUpdateCandidate& candidate,
                         const std::vector<SUAppcastItem>& supportedItems, std::int64_t runningBuild,
                         std::string_view runningPowerPointVersion,
                         const common::appcast::SUVersionComparison& comparator) {
    return std::find(supportedItems.begin(), supportedItems.end(), candidate.appcastItem) !=
               supportedItems.end() &&
           isEligibleSupportedCandidate(candidate, runningBuild, runningPowerPointVersion, comparator);
}

AddinUpdateChoice chooseAddinUpdate(const AddinAppcastUpdateCandidate::FeedCandidates& feed,
                                    const std::vector<std::string>& allowedChannels,
                                    std::optional<std::uint64_t> phasedUpdateGroup,
                                    std::chrono::system_clock::time_point currentDate,
                                    std::int64_t currentBuild, std::string_view currentPowerPointVersion) {
    const SUStandardVersionComparator& comparator = SUStandardVersionComparator::defaultComparator();
    AddinUpdateChoice choice;
    // Taken before any filter, so it can be newer than the update or present when there is none.
    // With build 3967 running, a feed of 3970 without a package URL and an eligible 3969 gives
    // 3970 as the latest and 3969 as the update.
    choice.latest = AddinAppcastUpdateCandidate::bestCandidate(feed.candidates);

    // The channel filter goes first, so the second filter sees only the items it kept.
    const common::appcast::SUAppcast supported = SUAppcastDriver::filterSupportedAppcast(
        SUAppcastDriver::filterAppcast(feed.appcast, allowedChannels), phasedUpdateGroup, std::nullopt,
        currentDate, std::to_string(currentBuild), comparator, true, true);
    const std::vector<bool> isSupported = supportedCandidates(feed.candidates, supported.items());
    std::vector<AddinAppcastUpdateCandidate> eligible;
    // The flags line up with the candidates by index, and eligible ones are added in feed order,
    // so bestCandidate still resolves equal versions to the earliest in the feed. If none qualify,
    // the update is empty.
    for (std::size_t i = 0; i < feed.candidates.size(); ++i) {
        if (isSupported[i] && isEligibleSupportedCandidate(feed.candidates[i], currentBuild,
                                                           currentPowerPointVersion, comparator))
            eligible.push_back(feed.candidates[i]);
    }
    choice.update = AddinAppcastUpdateCandidate::bestCandidate(eligible);
    return choice;
}

}  // namespace tavit::addin::updates
