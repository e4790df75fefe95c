// The add-in's own elements of an appcast feed item: the update package ("powerpoint-addin" with its
// address, length and type) and the oldest PowerPoint version the update supports, read from the feed bytes
// beside the appcast reader's items and paired with them by build version.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/url/Url.h"
#include "tavit/xml/XmlDocument.h"

namespace tavit::addin::updates {

// The add-in's namespace in the feed.
inline constexpr std::string_view kAddinAppcastNamespaceURI = "https://schemas.tavit.com/updates/appcast";

// Elements are told apart by local name and namespace URI, whatever prefix the feed writes; the appcast
// namespace is the feed format's, a deployment value the appcast reader reads as well.

// `reference` resolved against `appcastURL` and made absolute; nothing when no absolute URL can be made of
// it.
std::optional<platform::url::Url> resolveAddinPackageURL(std::string_view reference,
                                                         const platform::url::Url& appcastURL);

struct AddinAppcastCustomItem {
    std::string buildVersion;
    std::optional<platform::url::Url> addinPackageURL;
    std::optional<std::int64_t> addinPackageLength;
    std::optional<std::string> addinPackageMimeType;
    std::optional<std::string> minimumPowerPointVersion;

    friend bool operator==(const AddinAppcastCustomItem&, const AddinAppcastCustomItem&) = default;

    // The custom items of the feed's items, in document order. Throws platform::xml::XmlError for bytes that
    // are not well-formed XML.
    static std::vector<AddinAppcastCustomItem> customItems(std::string_view appcastData,
                                                           const platform::url::Url& appcastURL);

    // One "item" element; nothing when it has no usable build version. Never throws.
    static std::optional<AddinAppcastCustomItem> parse(const platform::xml::XmlNode& itemElement,
                                                       const platform::url::Url& appcastURL);

    using ByBuildVersion = std::map<std::string, std::deque<AddinAppcastCustomItem>, std::less<>>;
    // Each list keeps the input order.
    static ByBuildVersion groupedByBuildVersion(std::vector<AddinAppcastCustomItem> items);
};

}  // namespace tavit::addin::updates
