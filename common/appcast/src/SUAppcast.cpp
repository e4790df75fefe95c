#include "tavit/common/appcast/SUAppcast.h"

#include <algorithm>
#include <exception>
#include <map>
#include <stdexcept>

#include "TextRules.h"
#include "tavit/common/appcast/AppcastLimits.h"
#include "tavit/config/Deployment.h"
#include "tavit/xml/XmlDocument.h"

namespace tavit::common::appcast {

namespace {

using platform::xml::XmlNode;

constexpr std::string_view kSparklePrefix = "sparkle:";

StringMap attributeMap(const XmlNode& node) {
    StringMap map;
    for (const auto& attribute : node.attributes()) {
        if (attribute.namespace_uri == config::kAppcastNamespaceURI) {
            if (attribute.local_name.empty()) {
                continue;
            }
            map.insert_or_assign(std::string(kSparklePrefix) + attribute.local_name, attribute.value);
        } else if (!attribute.qualified_name.empty()) {
            map.insert_or_assign(attribute.qualified_name, attribute.value);
        }
    }
    return map;
}

std::optional<std::string> keyOf(const XmlNode& child) {
    if (!child.is_element()) {
        return std::nullopt;
    }
    if (child.has_namespace(config::kAppcastNamespaceURI)) {
        const auto local = child.local_name();
        if (!local || local->empty()) {
            return std::nullopt;
        }
        return std::string(kSparklePrefix) + *local;
    }
    return child.qualified_name();
}

// Among repeated elements, the first of the user's most preferred language; an element without xml:lang
// is English.
const XmlNode& choose(const std::vector<XmlNode>& nodes, const PreferredLanguages& languages) {
    if (nodes.size() == 1) {
        return nodes.front();
    }
    std::vector<std::string> codes;
    for (const XmlNode& node : nodes) {
        auto lang = node.attribute("xml:lang");
        codes.push_back(lang && !lang->empty() ? *lang : "en");
    }
    const auto preferred = languages.preferredLocalizations(codes);
    if (preferred.empty()) {
        return nodes.front();
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (codes[i] == preferred.front()) {
            return nodes[i];
        }
    }
    return nodes.front();
}

std::optional<AppcastValue> convert(const std::string& key, const XmlNode& node) {
    if (key == "enclosure" || key == "sparkle:criticalUpdate") {
        return attributeMap(node);
    }
    if (key == "sparkle:deltas") {
        MapList deltas;
        for (const XmlNode& child : node.children()) {
            if (child.qualified_name() == "enclosure") {
                deltas.push_back(attributeMap(child));
            }
        }
        return deltas;
    }
    if (key == "sparkle:tags") {
        StringList tags;
        for (const XmlNode& child : node.children()) {
            if (auto name = child.qualified_name()) {
                tags.push_back(std::move(*name));
            }
        }
        return tags;
    }
    if (key == "sparkle:informationalUpdate") {
        StringSet versions;
        for (const XmlNode& child : node.children()) {
            const auto name = child.qualified_name();
            const auto value = child.string_value();
            if (!name || !value) {
                continue;
            }
            if (*name == "sparkle:version") {
                versions.insert(*value);
            } else if (*name == "sparkle:belowVersion") {
                versions.insert("<" + *value);
            }
        }
        return versions;
    }

    const auto value = node.string_value();
    if (!value) {
        return std::nullopt;
    }
    if (key == "pubDate") {
        return *value;
    }
    if (key == "description") {
        StringMap description{{"content", *value}};
        const StringMap attributes = attributeMap(node);
        if (const std::string* format = lookup(attributes, "sparkle:format")) {
            description.emplace("format", *format);
        }
        return description;
    }
    if (key == "sparkle:releaseNotesLink") {
        StringMap link{{"content", trimWhitespaceAndNewlines(*value)}};
        const StringMap attributes = attributeMap(node);
        if (const std::string* signature = lookup(attributes, "sparkle:edSignature")) {
            link.emplace("sparkle:edSignature", *signature);
        }
        if (const std::string* length = lookup(attributes, "length")) {
            link.emplace("length", *length);
        }
        return link;
    }
    return trimWhitespaceAndNewlines(*value);
}

ItemDictionary dictionaryOf(const XmlNode& item, const PreferredLanguages& languages) {
    // The children by key, in document order within a key: sorted once instead of a tree of groups.
    std::vector<std::pair<std::string, XmlNode>> keyed;
    for (XmlNode& child : item.children()) {
        if (auto key = keyOf(child)) {
            keyed.emplace_back(std::move(*key), std::move(child));
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    ItemDictionary dictionary;
    std::vector<XmlNode> nodes;
    for (auto group = keyed.begin(); group != keyed.end();) {
        auto end =
            std::find_if(group, keyed.end(), [&](const auto& entry) { return entry.first != group->first; });
        nodes.clear();
        for (auto entry = group; entry != end; ++entry) {
            nodes.push_back(std::move(entry->second));
        }
        if (auto value = convert(group->first, choose(nodes, languages))) {
            dictionary.emplace_hint(dictionary.end(), std::move(group->first), std::move(*value));
        }
        group = end;
    }
    return dictionary;
}

}  // namespace

SUAppcast::SUAppcast(std::string_view xmlData, const std::optional<platform::url::Url>& relativeTo,
                     const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                     std::shared_ptr<const PreferredLanguages> languages)
    : signingValidationStatus_(SPUAppcastSigningValidationStatus::skipped) {
    read(xmlData, relativeTo, stateResolver, false, *languages);
}

SUAppcast::SUAppcast(std::string_view xmlData, const std::optional<platform::url::Url>& relativeTo,
                     const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                     SPUAppcastSigningValidationStatus signingValidationStatus,
                     std::shared_ptr<const PreferredLanguages> languages)
    : signingValidationStatus_(signingValidationStatus) {
    read(xmlData, relativeTo, stateResolver, true, *languages);
}

SUAppcast::SUAppcast(std::vector<SUAppcastItem> items,
                     SPUAppcastSigningValidationStatus signingValidationStatus)
    : items_(std::move(items)), signingValidationStatus_(signingValidationStatus) {}

void SUAppcast::read(std::string_view xmlData, const std::optional<platform::url::Url>& relativeTo,
                     const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                     bool hasSigningValidationStatus, const PreferredLanguages& languages) {
    // Streamed: memory holds the items built so far and one feed item's elements, never the whole tree.
    // A refused item fails the read only once the document proved well-formed, as when it was parsed whole
    // first: a document that is not well-formed throws XmlError whatever its items hold. A feed listing
    // too many items is refused as soon as the count is passed.
    std::exception_ptr refused;
    std::size_t seen = 0;
    platform::xml::XmlStream::for_each_element(xmlData, {"rss", "channel", "item"}, [&](const XmlNode& node) {
        if (++seen > kMostAppcastItems) {
            throw AppcastTooLargeError::items();
        }
        if (refused) {
            return;
        }
        try {
            items_.emplace_back(dictionaryOf(node, languages), relativeTo, stateResolver, std::nullopt,
                                signingValidationStatus_, hasSigningValidationStatus);
        } catch (const AppcastItemError&) {
            if (signingValidationStatus_ != SPUAppcastSigningValidationStatus::failed) {
                refused = std::current_exception();
            }
        }
    });
    if (refused) {
        std::rethrow_exception(refused);
    }
    items_.shrink_to_fit();
}

SUAppcast SUAppcast::copyByFilteringItems(const std::function<bool(const SUAppcastItem&)>& keep) const {
    std::vector<SUAppcastItem> kept;
    for (const SUAppcastItem& item : items_) {
        if (keep(item)) {
            kept.push_back(item);
        }
    }
    return SUAppcast(std::move(kept), signingValidationStatus_);
}

SUAppcast SUAppcast::filteringItems(const std::function<bool(const SUAppcastItem&)>& keep) && {
    std::erase_if(items_, [&keep](const SUAppcastItem& item) { return !keep(item); });
    return SUAppcast(std::move(items_), signingValidationStatus_);
}

}  // namespace tavit::common::appcast
