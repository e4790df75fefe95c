/*
 * Turns the bytes of a property list into a tree of Value, choosing the reader by the first eight
 * bytes. Binary input is decoded by libplist and its nodes are copied by fromBinaryNode; other
 * input goes through the XML layer and fromXmlElement, which hands the text of scalar elements to
 * small converters such as integerOf and dateOf. Both walks recurse with a depth counter and build
 * plain values that own their contents, so the library's tree can be released when parsing ends.
 * Problems found on the way go through refuse, which throws ParseError and so abandons the whole
 * document; no partial value is returned.
 */
#include "tavit/plist/PropertyList.h"

#include <plist/plist.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>

#include "tavit/base64/Base64.h"
#include "tavit/text/DecimalInteger.h"
#include "tavit/xml/XmlDocument.h"

namespace tavit::platform::plist {

namespace {

using xml::XmlNode;

// Lets a unique_ptr own the root of a libplist tree. Freeing the root frees the nodes below it, so
// only the root may be held this way.
struct NodeFree {
    void operator()(plist_t node) const { plist_free(node); }
};
// For buffers and iterators that libplist allocates and leaves to the caller to free.
struct CFree {
    void operator()(void* pointer) const { std::free(pointer); }
};

// Deep documents are refused rather than followed: each level costs a stack frame here.
constexpr int kMaximumDepth = 256;
// These eight bytes alone decide between the two readers in parse.
constexpr std::string_view kBinaryMagic = "bplist00";
// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr std::int64_t kEpochOffset = 978307200;

// Being noreturn, it lets functions with a result end in a call to it without a return statement.
[[noreturn]] void refuse(const std::string& why) {
    throw ParseError(why);
}

// ---- binary, through libplist

Value fromBinaryNode(plist_t node, int depth) {
    // The outermost value has depth 0, so a value at depth 256 is still read and one at 257 is
    // refused.
    if (depth > kMaximumDepth)
        refuse("The property list is nested too deeply.");
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return Value{value != 0};
        }
        case PLIST_UINT: {
            // The out variables start at zero or null because the libplist getters report nothing
            // back through a return value.
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // The library keeps negative integers in their two's complement form.
            return Value{static_cast<std::int64_t>(value)};
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return Value{value};
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            char* raw = nullptr;
            plist_get_string_val(node, &raw);
            // Owned before the std::string is built, so the buffer is freed even if that
            // allocation throws.
            const std::unique_ptr<char, CFree> text(raw);
            return Value{std::string(text ? text.get() : "")};
        }
        case PLIST_DATA: {
            char* raw = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &raw, &length);
            const std::unique_ptr<char, CFree> bytes(raw);
            // Built with the explicit length, since data may contain zero bytes.
            return Value{
                Data{bytes ? std::string(bytes.get(), static_cast<std::size_t>(length)) : std::string()}};
        }
        case PLIST_DATE: {
            int32_t seconds = 0;
            int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            // libplist already counts from 2001, so kEpochOffset is not applied here. 10 seconds
            // and 500000 microseconds give 10.5.
            return Value{Date{seconds + microseconds / 1e6}};
        }
        case PLIST_ARRAY: {
            Array array;
            const uint32_t size = plist_array_get_size(node);
            // Items belong to the array node and are only borrowed; they must not be freed here.
            array.reserve(size);
            for (uint32_t index = 0; index < size; ++index)
                array.push_back(fromBinaryNode(plist_array_get_item(node, index), depth + 1));
            return Value{std::move(array)};
        }
        case PLIST_DICT: {
            Dictionary dictionary;
            plist_dict_iter raw_iterator = nullptr;
            plist_dict_new_iter(node, &raw_iterator);
            // The iterator is a separate allocation, released also when a nested value is refused
            // in the middle of the loop.
            const std::unique_ptr<void, CFree> iterator(raw_iterator);
            for (;;) {
                char* raw_key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, raw_iterator, &raw_key, &item);
                // The key is a fresh copy on each step, while `item` stays owned by the tree. It
                // is wrapped before the recursion below, which may throw.
                const std::unique_ptr<char, CFree> key(raw_key);
                // A null item marks the end of the dictionary; an empty dictionary ends on the
                // first step.
                if (item == nullptr)
                    break;
                dictionary.push_back({key ? key.get() : "", fromBinaryNode(item, depth + 1)});
            }
            return Value{std::move(dictionary)};
        }
        case PLIST_UID: {
            uint64_t value = 0;
            plist_get_uid_val(node, &value);
            return Value{static_cast<std::int64_t>(value)};
        }
        case PLIST_NONE:
            break;
    }
    refuse("The property list holds a value of an unknown type.");
}

Value parseBinary(std::string_view bytes) {
    // libplist takes a 32-bit length. Without this check the cast would wrap, and 4294967297 bytes
    // would be passed as 1.
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        refuse("The property list is too large.");
    plist_t raw = nullptr;
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    // Keeps the tree alive while fromBinaryNode copies from it, and frees it on return or throw.
    const std::unique_ptr<void, NodeFree> root(raw);
    if (!root)
        refuse("The data is not a binary property list.");
    return fromBinaryNode(raw, 0);
}

// ---- XML, through the XML layer

// The element children of a node; text between them must be blank.
std::vector<XmlNode> elementChildren(const XmlNode& node) {
    // Indentation and comments between elements are dropped, so callers can count and pair the
    // elements. An entity reference falls to the default case and is refused.
    std::vector<XmlNode> elements;
    for (XmlNode& child : node.children()) {
        switch (child.kind()) {
            case XmlNode::Kind::element:
                elements.push_back(std::move(child));
                break;
            case XmlNode::Kind::text:
            case XmlNode::Kind::cdata:
                if (child.string_value().value_or("").find_first_not_of(" \t\r\n") != std::string::npos)
                    refuse("The property list has text outside a value.");
                break;
            case XmlNode::Kind::comment:
            case XmlNode::Kind::processing_instruction:
                break;
            default:
                refuse("The property list has a node of an unexpected kind.");
        }
    }
    return elements;
}

// The text of an element made of text and CDATA only. An entity reference is refused rather than expanded:
// expanding is what lets a few hundred bytes stand for gigabytes.
std::string plainText(const XmlNode& element) {
    // Pieces are joined in order, so text split by a comment or a CDATA section comes back as one
    // string. Blanks are kept, which matters for `<string>`; the numeric and date converters trim
    // for themselves.
    std::string text;
    for (const XmlNode& child : element.children()) {
        switch (child.kind()) {
            case XmlNode::Kind::text:
            case XmlNode::Kind::cdata:
                text += child.string_value().value_or("");
                break;
            case XmlNode::Kind::comment:
            case XmlNode::Kind::processing_instruction:
                break;
            case XmlNode::Kind::entity_reference:
                refuse("The property list refers to an entity.");
            default:
                refuse("A text value of the property list holds markup.");
        }
    }
    return text;
}

// For "  abc " the first kept index is 2 and the last is 4, so the length is 4 - 2 + 1 = 3. Text
// that is all blank gives an empty string.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::int64_t integerOf(const std::string& text) {
    const std::string number = trimmed(text);
    if (number.size() > 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X')) {
        std::uint64_t value = 0;
        // from_chars does not accept a `0x` prefix, so it starts after it. Comparing `end` with
        // the end of the text refuses trailing characters, as in `0x1Fg`.
        const auto [end, error] =
            std::from_chars(number.data() + 2, number.data() + number.size(), value, 16);
        if (error != std::errc() || end != number.data() + number.size())
            refuse("The property list has a malformed integer.");
        // The full 64-bit pattern is accepted: `0x1F` gives 31, and sixteen F digits give -1.
        return static_cast<std::int64_t>(value);
    }
    const std::optional<std::int64_t> value = text::parse_decimal_integer(number);
    if (!value)
        refuse("The property list has a malformed integer.");
    return *value;
}

double realOf(const std::string& text) {
    const std::string number = trimmed(text);
    double value = 0;
    // from_chars ignores the locale, so the decimal separator is a point everywhere. `1.5x` is
    // refused because parsing stops before the x, and `1e999` because it is out of range.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc() || end != number.data() + number.size())
        refuse("The property list has a malformed real number.");
    return value;
}

Data dataOf(const std::string& text) {
    std::string packed;
    // Base64 text is usually wrapped and indented, so blanks are removed throughout and not only
    // at the ends: `SGVs`, a line break and `bG8=` decode to `Hello`.
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            packed += c;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = base64::decode(packed);
    if (!bytes)
        refuse("The property list has malformed data.");
    return Data{std::string(bytes->begin(), bytes->end())};
}

// "2024-05-01T12:30:00Z", the only form the format writes.
Date dateOf(const std::string& text) {
    const std::string date = trimmed(text);
    // Zeroed because sscanf fills only six of the fields, and timegm reads others, such as the
    // daylight saving flag.
    std::tm fields{};
    char zone = 0;
    int consumed = 0;
    if (date.size() != 20 ||
        std::sscanf(date.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &fields.tm_year, &fields.tm_mon,
                    &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &zone,
                    &consumed) != 7 ||
        consumed != 20 || zone != 'Z')
        refuse("The property list has a malformed date.");
    // std::tm counts years from 1900 and months from 0: May 2024 becomes 124 and 4.
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    // timegm reads the fields as UTC; mktime would apply the machine's time zone.
    const std::time_t seconds = ::timegm(&fields);
    // Moves from the 1970 epoch to 2001: `2001-01-02T00:00:00Z` gives 86400, and dates before 2001
    // come out negative.
    return Date{static_cast<double>(static_cast<std::int64_t>(seconds) - kEpochOffset)};
}

Value fromXmlElement(const XmlNode& element, int depth) {
    if (depth > kMaximumDepth)
        refuse("The property list is nested too deeply.");
    const std::string name = element.local_name().value_or("");
    // Elements are told apart by local name alone, so one from a namespace must be refused before
    // the names are compared.
    if (element.namespace_uri())
        refuse("The property list has an element in a namespace.");
    if (name == "dict") {
        Dictionary dictionary;
        const std::vector<XmlNode> children = elementChildren(element);
        // Children alternate key and value. An even count is what makes `index + 1` valid in the
        // loop below.
        if (children.size() % 2 != 0)
            refuse("A dictionary of the property list has a key without a value.");
        for (std::size_t index = 0; index < children.size(); index += 2) {
            if (children[index].local_name() != "key")
                refuse("A dictionary of the property list has a value without a key.");
            // Repeated keys are all kept, in document order; find then answers with the first.
            dictionary.push_back(
                {plainText(children[index]), fromXmlElement(children[index + 1], depth + 1)});
        }
        return Value{std::move(dictionary)};
    }
    if (name == "array") {
        Array array;
        for (const XmlNode& child : elementChildren(element))
            array.push_back(fromXmlElement(child, depth + 1));
        return Value{std::move(array)};
    }
    if (name == "true" || name == "false") {
        // Blanks and comments inside are tolerated; a child element or other text is refused.
        if (!elementChildren(element).empty())
            refuse("A boolean of the property list has content.");
        return Value{name == "true"};
    }
    if (name == "string")
        return Value{plainText(element)};
    if (name == "integer")
        return Value{integerOf(plainText(element))};
    if (name == "real")
        return Value{realOf(plainText(element))};
    if (name == "data")
        return Value{dataOf(plainText(element))};
    if (name == "date")
        return Value{dateOf(plainText(element))};
    refuse("The property list has an unknown element <" + name + ">.");
}

Value parseXml(std::string_view bytes) {
    // The lambda keeps the try block around the XML parser alone and turns its error into the
    // ParseError that parse promises.
    xml::XmlDocument document = [&] {
        try {
            return xml::XmlDocument::parse(bytes);
        } catch (const xml::XmlError& error) {
            throw ParseError(error.what());
        }
    }();
    const XmlNode root = document.root_element();
    if (root.local_name() != "plist" || root.namespace_uri())
        refuse("The document is not a property list.");
    const std::vector<XmlNode> values = elementChildren(root);
    // An empty `<plist>` is refused as well as one with two values.
    if (values.size() != 1)
        refuse("A property list holds exactly one value.");
    return fromXmlElement(values.front(), 0);
}

}  // namespace

// Linear search. The result points into `dictionary`, so it holds only while that dictionary lives
// and is not changed.
const Value* find(const Dictionary& dictionary, std::string_view key) {
    for (const auto& [name, value] : dictionary) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

Value parse(std::string_view bytes) {
    // substr clamps to the input, so shorter or empty bytes simply fail the comparison and go to
    // the XML reader.
    if (bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic)
        return parseBinary(bytes);
    return parseXml(bytes);
}

}  // namespace tavit::platform::plist
