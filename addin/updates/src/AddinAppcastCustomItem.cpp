/*
 * Turns the items of an appcast feed into records of the add-in's build, package and minimum
 * PowerPoint version. customItems reads a whole feed on its own, while parse takes a single item
 * element, so a caller that is already walking a feed can use it directly. An item without a
 * version is dropped, but one without an acceptable package is kept with its package fields at
 * their defaults. groupedByBuildVersion then files the records under their build text for pairing
 * with the feed's items.
 */
#include "tavit/addin/updates/AddinAppcastCustomItem.h"

#include "tavit/config/Deployment.h"
#include "tavit/text/DecimalInteger.h"
#include "tavit/text/Trim.h"

namespace tavit::addin::updates {

namespace {

using platform::text::trim_whitespace_and_newlines;
using platform::url::Url;
using platform::xml::XmlNode;

// Matching on local names finds the items whatever namespace the feed puts on these elements, but
// only at exactly this nesting.
constexpr std::string_view kItemsPath =
    "/*[local-name()='rss']/*[local-name()='channel']/*[local-name()='item']";
constexpr std::string_view kPackageMimeType = "application/zip";

struct Package {
    std::optional<Url> url;
    std::int64_t length = 0;
    std::string mimeType;
};

// The package an accepted "powerpoint-addin" element describes; nothing when any test fails.
std::optional<Package> acceptedPackage(const XmlNode& element, const Url& appcastURL) {
    const std::optional<std::string> url = element.attribute("url");
    if (!url || trim_whitespace_and_newlines(*url).empty())
        return std::nullopt;
    const std::optional<std::string> lengthText = element.attribute("length");
    if (!lengthText || lengthText->empty())
        return std::nullopt;
    // The text is parsed as it stands, without the trimming that url and type get; a length of 0
    // or below refuses the package.
    const std::optional<std::int64_t> length = platform::text::parse_decimal_integer(*lengthText);
    if (!length || *length <= 0)
        return std::nullopt;
    const std::optional<std::string> type = element.attribute("type");
    if (!type || trim_whitespace_and_newlines(*type) != kPackageMimeType)
        return std::nullopt;
    // The URL may still be none here, when the reference does not resolve. The length and type are
    // kept all the same, so a caller has to test the URL itself.
    return Package{resolveAddinPackageURL(trim_whitespace_and_newlines(*url), appcastURL), *length,
                   std::string(kPackageMimeType)};
}

}  // namespace

std::optional<Url> resolveAddinPackageURL(std::string_view reference, const Url& appcastURL) {
    std::optional<Url> url = Url::resolve(reference, appcastURL);
    // A relative reference takes its scheme from the feed's URL; a result that still has none
    // counts as unresolved.
    if (!url || !url->scheme())
        return std::nullopt;
    return url;
}

std::vector<AddinAppcastCustomItem> AddinAppcastCustomItem::customItems(std::string_view appcastData,
                                                                        const Url& appcastURL) {
    const auto document = platform::xml::XmlDocument::parse(appcastData);
    std::vector<AddinAppcastCustomItem> items;
    for (const XmlNode& node : document.evaluate_xpath(kItemsPath)) {
        if (auto item = parse(node, appcastURL))
            items.push_back(std::move(*item));
    }
    return items;
}

std::optional<AddinAppcastCustomItem> AddinAppcastCustomItem::parse(const XmlNode& itemElement,
                                                                    const Url& appcastURL) {
    if (!itemElement.is_element())
        return std::nullopt;
    const std::vector<XmlNode> children = itemElement.children();
    if (children.empty())
        return std::nullopt;

    std::optional<std::string> version;
    std::optional<Package> package;
    std::optional<std::string> minimum;
    for (const XmlNode& child : children) {
        if (!child.is_element())
            continue;
        const std::optional<std::string> name = child.local_name();
        if (!name)
            continue;
        const std::optional<std::string> namespaceURI = child.namespace_uri();
        std::optional<std::string> text;
        if (const auto value = child.string_value())
            text = std::string(trim_whitespace_and_newlines(*value));

        if (*name == "version" && namespaceURI == config::kAppcastNamespaceURI) {
            // The last version element counts, even an empty one, which then refuses the whole
            // item below. For the package and the minimum version, a later unusable element leaves
            // an earlier good one in place.
            version = text;
        } else if (*name == "powerpoint-addin" && namespaceURI == kAddinAppcastNamespaceURI) {
            if (auto accepted = acceptedPackage(child, appcastURL))
                package = std::move(accepted);
        } else if (*name == "minimumPowerPointVersion" && namespaceURI == kAddinAppcastNamespaceURI) {
            if (text && !text->empty())
                minimum = text;
        }
    }
    if (!version || version->empty())
        return std::nullopt;

    AddinAppcastCustomItem item;
    item.buildVersion = std::move(*version);
    if (package) {
        item.addinPackageURL = std::move(package->url);
        item.addinPackageLength = package->length;
        item.addinPackageMimeType = std::move(package->mimeType);
    }
    item.minimumPowerPointVersion = std::move(minimum);
    return item;
}

AddinAppcastCustomItem::ByBuildVersion AddinAppcastCustomItem::groupedByBuildVersion(
    std::vector<AddinAppcastCustomItem> items) {
    ByBuildVersion groups;
    for (AddinAppcastCustomItem& item : items) {
        const std::string key = item.buildVersion;
        // Appending keeps the items of one build in the order given, which decides who gets which
        // record when two feed items share a build.
        groups[key].push_back(std::move(item));
    }
    return groups;
}

}  // namespace tavit::addin::updates
