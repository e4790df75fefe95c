// One feed item with the add-in's extension: what the update check chooses from and the stager downloads.
//
// Written over any appcast item type that has the item's build version (`versionString()`) and equality, so
// the pairing, the choice and the eligibility rule do not depend on how the feed reader builds its items.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/addin/updates/AddinAppcastCustomItem.h"
#include "tavit/addin/updates/DecimalInteger.h"

namespace tavit::addin::updates {

template <class Item>
concept AppcastItemLike = std::copy_constructible<Item> && std::equality_comparable<Item> &&
    requires(const Item& item) {
    { item.versionString() } -> std::convertible_to<std::string_view>;
};

template <AppcastItemLike Item>
struct AddinAppcastUpdateCandidate {
    Item appcastItem;
    std::optional<AddinPackageURL> addinPackageURL;
    std::optional<std::int64_t> addinPackageLength;
    std::optional<std::string> addinPackageMimeType;
    std::optional<std::string> minimumPowerPointVersion;

    // Takes the first custom item of the item's build version out of `customItemsByBuild`, so that the n-th
    // feed item of a version gets the n-th custom item of that version; without one, the package fields and
    // the minimum stay absent.
    AddinAppcastUpdateCandidate(Item item, AddinAppcastCustomItem::ByBuildVersion& customItemsByBuild)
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

    friend bool operator==(const AddinAppcastUpdateCandidate&, const AddinAppcastUpdateCandidate&) = default;
};

// One candidate per appcast item, in order, paired with the custom items of the same feed bytes (steps after
// the appcast reader has read `appcastItems` from those bytes). Custom items no appcast item takes are
// dropped. Throws platform::xml::XmlError for bytes that are not well-formed XML.
template <AppcastItemLike Item>
std::vector<AddinAppcastUpdateCandidate<Item>> addinAppcastUpdateCandidates(
    const std::vector<Item>& appcastItems, std::string_view appcastData, std::string_view appcastURL,
    const AppcastNamespaces& namespaces) {
    auto groups = AddinAppcastCustomItem::groupedByBuildVersion(
        AddinAppcastCustomItem::customItems(appcastData, appcastURL, namespaces));
    std::vector<AddinAppcastUpdateCandidate<Item>> candidates;
    candidates.reserve(appcastItems.size());
    for (const Item& item : appcastItems)
        candidates.emplace_back(item, groups);
    return candidates;
}

// The first candidate whose item equals the item `bestItem` chooses among all the candidates' items
// (the appcast driver's choice with a standard comparator); nothing when it chooses none.
template <AppcastItemLike Item, class BestItem>
requires std::invocable < const BestItem&, const std::vector<Item>
& > std::optional<AddinAppcastUpdateCandidate<Item>> bestCandidate(
        const std::vector<AddinAppcastUpdateCandidate<Item>>& candidates, const BestItem& bestItem) {
    std::vector<Item> items;
    items.reserve(candidates.size());
    for (const auto& candidate : candidates)
        items.push_back(candidate.appcastItem);
    const std::optional<Item> best = bestItem(items);
    if (!best)
        return std::nullopt;
    for (const auto& candidate : candidates) {
        if (candidate.appcastItem == *best)
            return candidate;
    }
    return std::nullopt;
}

// The update check's rule, tested in order: the item is among the supported items of the feed, the package
// has an address, the build is a decimal integer above the running build, and the running PowerPoint
// version is not older than the minimum. `comparator.compareVersion(a, b)` orders versions (negative when a
// is older), as the standard version comparator does.
template <AppcastItemLike Item, class Comparator>
bool isEligibleCandidate(const AddinAppcastUpdateCandidate<Item>& candidate,
                         const std::vector<Item>& supportedItems, std::int64_t runningBuild,
                         std::string_view runningPowerPointVersion, const Comparator& comparator) {
    bool supported = false;
    for (const Item& item : supportedItems)
        supported = supported || item == candidate.appcastItem;
    if (!supported || !candidate.addinPackageURL)
        return false;
    const std::optional<std::int64_t> build = parseDecimalInteger(candidate.appcastItem.versionString());
    if (!build || *build <= runningBuild)
        return false;
    if (!candidate.minimumPowerPointVersion || candidate.minimumPowerPointVersion->empty())
        return true;
    return static_cast<int>(
               comparator.compareVersion(runningPowerPointVersion, *candidate.minimumPowerPointVersion)) >= 0;
}

// The target version of an update telemetry session: "1.15.0" and "12" give "1.15.0.12"; a version that
// already ends in "." and the build stays as it is.
std::string versionLabel(std::string_view version, std::string_view build);

}  // namespace tavit::addin::updates
