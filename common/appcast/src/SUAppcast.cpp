#include "tavit/common/appcast/SUAppcast.h"

#include <algorithm>
#include <exception>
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

using Builder = ItemDictionary::Builder;

// The key an attribute is listed under, into `key`: "sparkle:" and its local name in the appcast namespace,
// else its name as written; empty when it is not listed.
void attributeKey(const XmlAttributeView& attribute, std::string& key) {
    key.clear();
    if (inAppcastNamespace(attribute)) {
        if (!attribute.local_name.empty()) {
            key.append(kSparklePrefix).append(attribute.local_name);
        }
    } else if (!attribute.prefix.empty()) {
        key.append(attribute.prefix).append(1, ':').append(attribute.local_name);
    } else {
        key.append(attribute.local_name);
    }
}

// Whether the attribute is listed under `key`, compared in place.
bool listedAs(const XmlAttributeView& attribute, std::string_view key) {
    if (inAppcastNamespace(attribute)) {
        return !attribute.local_name.empty() && key.starts_with(kSparklePrefix) &&
               key.substr(kSparklePrefix.size()) == attribute.local_name;
    }
    return attribute.written_as(key);
}

// The element's attributes as members of the map being built.
void addAttributes(Builder& builder, const XmlNode& node, std::string& key) {
    node.for_each_attribute([&](const XmlAttributeView& attribute) {
        attributeKey(attribute, key);
        if (!key.empty()) {
            builder.pair(key, attribute.value);
        }
    });
}

// The element's attributes as a map under `key` (the last of those listed under one key).
void addAttributeMap(Builder& builder, std::string_view key, const XmlNode& node, std::string& scratch) {
    builder.begin(key, AppcastValueKind::map);
    addAttributes(builder, node, scratch);
    builder.end();
}

// The key a child element is listed under, into `key`; false for other nodes and unlisted elements.
bool keyOf(const XmlNode& child, std::string& key) {
    if (!child.is_element()) {
        return false;
    }
    const std::string_view local = child.local_name_view();
    key.clear();
    if (child.has_namespace(config::kAppcastNamespaceURI)) {
        if (local.empty()) {
            return false;
        }
        key.append(kSparklePrefix).append(local);
    } else if (const std::string_view prefix = child.prefix_view(); !prefix.empty()) {
        key.append(prefix).append(1, ':').append(local);
    } else {
        key.append(local);
    }
    return true;
}

// The language chosen last, for the next item that offers the same ones (feeds repeat them item by item).
struct LanguageChoice {
    std::vector<std::string> codes;
    std::optional<std::string> preferred;
};

// Among repeated elements, the first of the user's most preferred language; an element without xml:lang
// is English.
const XmlNode& choose(const std::vector<XmlNode>& nodes, const PreferredLanguages& languages,
                      std::vector<std::string>& codes, std::optional<LanguageChoice>& last) {
    if (nodes.size() == 1) {
        return nodes.front();
    }
    codes.resize(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        std::string& code = codes[i];
        bool written = false;
        nodes[i].for_each_attribute([&](const XmlAttributeView& attribute) {
            if (!written && attribute.written_as("xml:lang")) {
                written = true;
                code.assign(attribute.value);
            }
        });
        if (!written || code.empty()) {
            code = "en";
        }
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

// The text without leading and trailing white space, in place when it can be found so.
void addTrimmed(Builder& builder, std::string_view key, std::string_view value) {
    if (const auto trimmed = trimmedInPlace(value)) {
        builder.pair(key, *trimmed);
    } else {
        builder.pair(key, trimWhitespaceAndNewlines(value));
    }
}

// Adds the element's value under `key`, as the key asks; nothing for a node without a string value.
void convert(Builder& builder, std::string_view key, const XmlNode& node, std::string& scratch) {
    if (key == "enclosure" || key == "sparkle:criticalUpdate") {
        addAttributeMap(builder, key, node, scratch);
        return;
    }
    if (key == "sparkle:deltas") {
        builder.begin(key, AppcastValueKind::mapList);
        for (const XmlNode& child : node.children()) {
            if (child.qualified_name() == "enclosure") {
                addAttributeMap(builder, {}, child, scratch);
            }
        }
        builder.end();
        return;
    }
    if (key == "sparkle:tags") {
        builder.begin(key, AppcastValueKind::list);
        for (const XmlNode& child : node.children()) {
            if (auto name = child.qualified_name()) {
                builder.item(*name);
            }
        }
        builder.end();
        return;
    }
    if (key == "sparkle:informationalUpdate") {
        builder.begin(key, AppcastValueKind::set);
        for (const XmlNode& child : node.children()) {
            const auto name = child.qualified_name();
            const auto value = child.string_value();
            if (!name || !value) {
                continue;
            }
            if (*name == "sparkle:version") {
                builder.item(*value);
            } else if (*name == "sparkle:belowVersion") {
                builder.item(std::string("<").append(*value));
            }
        }
        builder.end();
        return;
    }

    // The text in place when the node holds it in one piece, else built.
    std::optional<std::string> built;
    std::optional<std::string_view> value = node.string_value_view();
    if (!value) {
        built = node.string_value();
        if (!built) {
            return;
        }
        value = *built;
    }
    if (key == "pubDate") {
        builder.text(key, *value);
    } else if (key == "description") {
        builder.begin(key, AppcastValueKind::map);
        builder.pair("content", *value);
        node.for_each_attribute([&builder](const XmlAttributeView& attribute) {
            if (listedAs(attribute, "sparkle:format")) {
                builder.pair("format", attribute.value);
            }
        });
        builder.end();
    } else if (key == "sparkle:releaseNotesLink") {
        builder.begin(key, AppcastValueKind::map);
        addTrimmed(builder, "content", *value);
        node.for_each_attribute([&builder](const XmlAttributeView& attribute) {
            for (const std::string_view listed : {"sparkle:edSignature", "length"}) {
                if (listedAs(attribute, listed)) {
                    builder.pair(listed, attribute.value);
                }
            }
        });
        builder.end();
    } else {
        addTrimmed(builder, key, *value);
    }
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

// The feed's text, decoded within the feed's cap; refused as a feed is when its bytes are not text.
platform::xml::XmlText feedText(std::string_view bytes) {
    using platform::xml::XmlEncodingError;
    try {
        return platform::xml::XmlText::decode(bytes, kLongestAppcast);
    } catch (const XmlEncodingError& error) {
        switch (error.kind()) {
            case XmlEncodingError::Kind::unknown:
                throw AppcastFormError::unknownEncoding(error.encoding());
            case XmlEncodingError::Kind::too_long:
                throw AppcastTooLargeError::decodedBody(error.encoding());
            case XmlEncodingError::Kind::undecodable:
                break;
        }
        throw AppcastFormError::encoding(error.encoding());
    }
}

// What reading one item needs besides its dictionary, kept from item to item so that it is allocated once.
struct ItemScratch {
    std::vector<XmlNode> children;
    // The keys of the children, and which child each is; a key's text keeps its room from item to item.
    std::vector<std::string> keys;
    std::vector<std::pair<std::string_view, const XmlNode*>> keyed;
    std::vector<std::size_t> order;
    std::vector<XmlNode> nodes;
    std::vector<std::string> codes;
    std::string key;
    std::optional<LanguageChoice> lastChoice;
    Builder builder;
};

ItemDictionary dictionaryOf(const XmlNode& item, const PreferredLanguages& languages, ItemScratch& scratch) {
    // The children by key, in document order within a key: sorted once instead of a tree of groups.
    std::vector<XmlNode>& children = scratch.children;
    item.children_into(children);
    auto& keyed = scratch.keyed;
    keyed.clear();
    // Grown before any key is viewed: a move of the keys would move the texts of the short ones.
    if (scratch.keys.size() < children.size()) {
        scratch.keys.resize(children.size());
    }
    for (const XmlNode& child : children) {
        std::string& key = scratch.keys[keyed.size()];
        if (keyOf(child, key)) {
            keyed.emplace_back(key, &child);
        }
    }
    // Their positions are sorted, which moves less than the keys would.
    std::vector<std::size_t>& order = scratch.order;
    order.resize(keyed.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // In the dictionary's order, so that it takes them as they come.
    const auto byKey = [&keyed](std::size_t left, std::size_t right) {
        return ItemDictionary::keyBefore(keyed[left].first, keyed[right].first);
    };
    if (order.size() <= 32) {
        // Insertion sort: stable, and without the buffer stable_sort takes for an item's few children.
        for (auto entry = order.begin(); entry != order.end(); ++entry) {
            std::rotate(std::upper_bound(order.begin(), entry, *entry, byKey), entry, entry + 1);
        }
    } else {
        std::stable_sort(order.begin(), order.end(), byKey);
    }
    Builder& builder = scratch.builder;
    std::vector<XmlNode>& nodes = scratch.nodes;
    for (auto group = order.begin(); group != order.end();) {
        const std::string_view key = keyed[*group].first;
        const auto end = std::find_if(group + 1, order.end(),
                                      [&](std::size_t entry) { return keyed[entry].first != key; });
        if (end - group == 1) {
            convert(builder, key, *keyed[*group].second, scratch.key);
        } else {
            nodes.clear();
            for (auto entry = group; entry != end; ++entry) {
                nodes.push_back(*keyed[*entry].second);
            }
            convert(builder, key, choose(nodes, languages, scratch.codes, scratch.lastChoice), scratch.key);
        }
        group = end;
    }
    return builder.finish();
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
    // The check and the parser read one text, decoded once.
    const platform::xml::XmlText text = feedText(xmlData);
    if (const auto fault = platform::xml::plain_markup_fault(text, kFeedMarkupBounds)) {
        throwRefusal(*fault);
    }
    std::optional<AppcastItemError> refused;
    std::size_t seen = 0;
    ItemScratch scratch;
    platform::xml::XmlStream::for_each_element(text, {"rss", "channel", "item"}, [&](const XmlNode& node) {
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
