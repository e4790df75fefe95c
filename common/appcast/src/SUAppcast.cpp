#include "tavit/common/appcast/SUAppcast.h"

#include <algorithm>
#include <exception>
#include <map>
#include <numeric>
#include <stdexcept>

#include "TextRules.h"
#include "tavit/common/appcast/AppcastLimits.h"
#include "tavit/config/Deployment.h"
#include "tavit/xml/XmlDocument.h"

namespace tavit::common::appcast {

namespace {

using platform::xml::XmlNode;

constexpr std::string_view kSparklePrefix = "sparkle:";

using platform::xml::XmlAttributeView;

bool inAppcastNamespace(const XmlAttributeView& attribute) {
    return attribute.namespace_uri && *attribute.namespace_uri == config::kAppcastNamespaceURI;
}

// The key an attribute is listed under: "sparkle:" and its local name in the appcast namespace, else its
// name as written; empty when it is not listed.
std::string attributeKey(const XmlAttributeView& attribute) {
    std::string key;
    if (inAppcastNamespace(attribute)) {
        if (!attribute.local_name.empty()) {
            key.reserve(kSparklePrefix.size() + attribute.local_name.size());
            key.append(kSparklePrefix).append(attribute.local_name);
        }
    } else {
        key = attribute.qualified_name();
    }
    return key;
}

StringMap attributeMap(const XmlNode& node) {
    StringMap map;
    node.for_each_attribute([&map](const XmlAttributeView& attribute) {
        if (std::string key = attributeKey(attribute); !key.empty()) {
            map.insert_or_assign(std::move(key), std::string(attribute.value));
        }
    });
    return map;
}

// What attributeMap(node) lists under `key`: the last attribute listed so.
std::optional<std::string> listedAttribute(const XmlNode& node, std::string_view key) {
    std::optional<std::string> value;
    node.for_each_attribute([&](const XmlAttributeView& attribute) {
        if (attributeKey(attribute) == key) {
            value.emplace(attribute.value);
        }
    });
    return value;
}

std::optional<std::string> keyOf(const XmlNode& child) {
    if (!child.is_element()) {
        return std::nullopt;
    }
    const std::string_view local = child.local_name_view();
    std::string key;
    if (child.has_namespace(config::kAppcastNamespaceURI)) {
        if (local.empty()) {
            return std::nullopt;
        }
        key.reserve(kSparklePrefix.size() + local.size());
        key.append(kSparklePrefix).append(local);
    } else if (const std::string_view prefix = child.prefix_view(); !prefix.empty()) {
        key.reserve(prefix.size() + 1 + local.size());
        key.append(prefix).append(1, ':').append(local);
    } else {
        key = local;
    }
    return key;
}

// The language chosen last, for the next item that offers the same ones (feeds repeat them item by item).
struct LanguageChoice {
    std::vector<std::string> codes;
    std::optional<std::string> preferred;
};

// Among repeated elements, the first of the user's most preferred language; an element without xml:lang
// is English.
const XmlNode& choose(const std::vector<XmlNode>& nodes, const PreferredLanguages& languages,
                      std::optional<LanguageChoice>& last) {
    if (nodes.size() == 1) {
        return nodes.front();
    }
    std::vector<std::string> codes;
    codes.reserve(nodes.size());
    for (const XmlNode& node : nodes) {
        auto lang = node.attribute("xml:lang");
        codes.push_back(lang && !lang->empty() ? std::move(*lang) : "en");
    }
    if (!last || last->codes != codes) {
        auto preferred = languages.preferredLocalizations(codes);
        last = LanguageChoice{codes, preferred.empty()
                                         ? std::nullopt
                                         : std::optional<std::string>(std::move(preferred.front()))};
    }
    if (!last->preferred) {
        return nodes.front();
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (codes[i] == *last->preferred) {
            return nodes[i];
        }
    }
    return nodes.front();
}

std::optional<AppcastValue> convert(std::string_view key, const XmlNode& node) {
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

    // The text in place when the node holds it in one piece, else built.
    std::optional<std::string> built;
    std::optional<std::string_view> value = node.string_value_view();
    if (!value) {
        built = node.string_value();
        if (!built) {
            return std::nullopt;
        }
        value = *built;
    }
    if (key == "pubDate") {
        return std::string(*value);
    }
    if (key == "description") {
        StringMap description;
        description.emplace("content", built ? std::move(*built) : std::string(*value));
        if (auto format = listedAttribute(node, "sparkle:format")) {
            description.emplace("format", std::move(*format));
        }
        return description;
    }
    if (key == "sparkle:releaseNotesLink") {
        StringMap link;
        link.emplace("content", trimWhitespaceAndNewlines(*value));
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

// The markup a feed may hold: its items at /rss/channel/item are each built whole.
constexpr platform::xml::MarkupBounds kFeedMarkupBounds{.element_attributes = kMostFeedElementAttributes,
                                                        .elements = kMostFeedElements,
                                                        .attributes = kMostFeedAttributes,
                                                        .part_depth = 2,
                                                        .part_elements = kMostItemElements};

[[noreturn]] void throwRefusal(platform::xml::MarkupFault fault) {
    using platform::xml::MarkupFault;
    switch (fault) {
        case MarkupFault::document_type:
            throw AppcastFormError::documentType();
        case MarkupFault::encoding:
            throw AppcastFormError::encoding();
        case MarkupFault::crowded_element:
            throw AppcastTooLargeError::attributes();
        case MarkupFault::elements:
            throw AppcastTooLargeError::elements();
        case MarkupFault::attributes:
            throw AppcastTooLargeError::feedAttributes();
        case MarkupFault::crowded_part:
            throw AppcastTooLargeError::itemElements();
    }
    throw AppcastTooLargeError::elements();
}

// What reading one item needs besides its dictionary, kept from item to item so that it is allocated once.
struct ItemScratch {
    std::vector<XmlNode> children;
    std::vector<std::pair<std::string, const XmlNode*>> keyed;
    std::vector<std::size_t> order;
    std::vector<XmlNode> nodes;
    std::optional<LanguageChoice> lastChoice;
};

ItemDictionary dictionaryOf(const XmlNode& item, const PreferredLanguages& languages, ItemScratch& scratch) {
    // The children by key, in document order within a key: sorted once instead of a tree of groups.
    std::vector<XmlNode>& children = scratch.children;
    item.children_into(children);
    auto& keyed = scratch.keyed;
    keyed.clear();
    for (const XmlNode& child : children) {
        if (auto key = keyOf(child)) {
            keyed.emplace_back(std::move(*key), &child);
        }
    }
    // Their positions are sorted, which moves less than the keys would.
    std::vector<std::size_t>& order = scratch.order;
    order.resize(keyed.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto byKey = [&keyed](std::size_t left, std::size_t right) {
        return keyed[left].first < keyed[right].first;
    };
    if (order.size() <= 32) {
        // Insertion sort: stable, and without the buffer stable_sort takes for an item's few children.
        for (auto entry = order.begin(); entry != order.end(); ++entry) {
            std::rotate(std::upper_bound(order.begin(), entry, *entry, byKey), entry, entry + 1);
        }
    } else {
        std::stable_sort(order.begin(), order.end(), byKey);
    }
    ItemDictionary dictionary;
    std::vector<XmlNode>& nodes = scratch.nodes;
    for (auto group = order.begin(); group != order.end();) {
        std::string& key = keyed[*group].first;
        const auto end = std::find_if(group + 1, order.end(),
                                      [&](std::size_t entry) { return keyed[entry].first != key; });
        std::optional<AppcastValue> value;
        if (end - group == 1) {
            value = convert(key, *keyed[*group].second);
        } else {
            nodes.clear();
            for (auto entry = group; entry != end; ++entry) {
                nodes.push_back(*keyed[*entry].second);
            }
            value = convert(key, choose(nodes, languages, scratch.lastChoice));
        }
        if (value) {
            dictionary.emplace_hint(dictionary.end(), std::move(key), std::move(*value));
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
    read(xmlData, relativeTo, stateResolver, false, *languages, nullptr);
}

SUAppcast::SUAppcast(std::string_view xmlData, const std::optional<platform::url::Url>& relativeTo,
                     const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                     const std::function<void(const XmlNode&)>& alsoVisit,
                     std::shared_ptr<const PreferredLanguages> languages)
    : signingValidationStatus_(SPUAppcastSigningValidationStatus::skipped) {
    read(xmlData, relativeTo, stateResolver, false, *languages, &alsoVisit);
}

SUAppcast::SUAppcast(std::string_view xmlData, const std::optional<platform::url::Url>& relativeTo,
                     const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                     SPUAppcastSigningValidationStatus signingValidationStatus,
                     std::shared_ptr<const PreferredLanguages> languages)
    : signingValidationStatus_(signingValidationStatus) {
    read(xmlData, relativeTo, stateResolver, true, *languages, nullptr);
}

SUAppcast::SUAppcast(std::vector<SUAppcastItem> items,
                     SPUAppcastSigningValidationStatus signingValidationStatus)
    : items_(std::move(items)), signingValidationStatus_(signingValidationStatus) {}

void SUAppcast::read(std::string_view xmlData, const std::optional<platform::url::Url>& relativeTo,
                     const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                     bool hasSigningValidationStatus, const PreferredLanguages& languages,
                     const std::function<void(const XmlNode&)>* alsoVisit) {
    // Streamed: memory holds the items built so far and one feed item's elements, never the whole tree.
    // A refused item fails the read only once the document proved well-formed, as when it was parsed whole
    // first: a document that is not well-formed throws XmlError whatever its items hold. A feed listing
    // too many items is refused as soon as the count is passed.
    if (const auto fault = platform::xml::plain_markup_fault(xmlData, kFeedMarkupBounds)) {
        throwRefusal(*fault);
    }
    std::optional<AppcastItemError> refused;
    std::size_t seen = 0;
    ItemScratch scratch;
    platform::xml::XmlStream::for_each_element(xmlData, {"rss", "channel", "item"}, [&](const XmlNode& node) {
        if (++seen > kMostAppcastItems) {
            throw AppcastTooLargeError::items();
        }
        if (alsoVisit != nullptr) {
            (*alsoVisit)(node);
        }
        if (refused) {
            return;
        }
        SUAppcastItem::Built item =
            SUAppcastItem::fromDictionary(dictionaryOf(node, languages, scratch), relativeTo, stateResolver,
                                          std::nullopt, signingValidationStatus_, hasSigningValidationStatus);
        if (item) {
            items_.push_back(*std::move(item));
        } else if (signingValidationStatus_ != SPUAppcastSigningValidationStatus::failed) {
            refused = std::move(item).error();
        }
    });
    if (refused) {
        throw *refused;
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
