// XML documents over libxml2, read from bytes that may come from the network or a downloaded package: no
// DTD or external entity is ever loaded, entities are not substituted, nothing goes to the network, and
// libxml2's limits on depth and text size stay on. Nothing is printed: errors are thrown with the parser's
// own message. Bytes become text once, by XmlText, and every reader here reads that text.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavit::platform::xml {

class XmlError : public std::runtime_error {
  public:
    explicit XmlError(const std::string& message, int line = 0) : std::runtime_error(message), line_(line) {}
    // 1-based; 0 when the error has no place in the document.
    int line() const { return line_; }

  private:
    int line_;
};

// A document whose bytes are not text: in an encoding no converter here knows, not decodable in the one they
// declare (or, undeclared, in the one their form implies), or longer than allowed once decoded.
class XmlEncodingError : public XmlError {
  public:
    enum class Kind { unknown, undecodable, too_long };
    XmlEncodingError(Kind kind, std::string encoding, std::size_t most_bytes = 0);
    Kind kind() const { return kind_; }
    // As the document declares it ("windows-1252"), or as its form implies it ("UTF-8", "UTF-16LE").
    const std::string& encoding() const { return encoding_; }

  private:
    Kind kind_;
    std::string encoding_;
};

// A document's text as every reader here reads it: UTF-8 without a byte-order mark, its line ends those of
// XML 1.0 (each CR LF pair and each lone CR read as LF). Decoded from the encoding the bytes declare, or
// else the one their first bytes imply (a byte-order mark; UTF-16, UTF-32 or EBCDIC writing "<?xml"; else
// UTF-8), by any name a converter here knows ("ASCII", "latin1", "windows-1252", "utf8"), so that a scan of
// the text sees what the parser will read. The declaration stays in the text, and the parser is told to
// read UTF-8 whatever it says.
class XmlText {
  public:
    // The bytes' text. Decoded from another encoding than UTF-8, where it may take more bytes than they do
    // (Latin-1 past ASCII takes two, UTF-16 up to one and a half), it takes at most `most_bytes`; UTF-8 is
    // its own text, never longer than the bytes whoever read them bounded, and without a CR it is not
    // copied: the text views the bytes and must not outlive them. Throws XmlEncodingError naming the
    // encoding when the name is unknown, when the bytes do not decode in it (or hold U+0000, which no XML
    // text holds), when the declaration does not read the same in the encoding it names, when a byte-order
    // mark or the form of the first bytes contradicts it, or when the decoded text would pass the bound.
    static XmlText decode(std::string_view bytes, std::size_t most_bytes);

    std::string_view utf8() const { return owned_ ? std::string_view(*owned_) : view_; }

  private:
    XmlText() = default;
    std::optional<std::string> owned_;
    std::string_view view_;
};

struct XmlAttribute {
    std::optional<std::string> namespace_uri;
    std::string local_name;
    // As the document writes it, with its prefix ("xml:lang").
    std::string qualified_name;
    std::string value;
};

// An attribute seen in place, for a caller that only looks: every view is valid during the visit only.
struct XmlAttributeView {
    // Empty when the attribute is in no namespace.
    std::optional<std::string_view> namespace_uri;
    // Empty when the name has none.
    std::string_view prefix;
    std::string_view local_name;
    std::string_view value;

    // The name as the document writes it, with its prefix ("xml:lang").
    std::string qualified_name() const {
        return prefix.empty() ? std::string(local_name)
                              : std::string(prefix).append(1, ':').append(local_name);
    }
    // Whether the document writes it with this name, compared in place.
    bool written_as(std::string_view name) const {
        if (prefix.empty())
            return name == local_name;
        return name.size() == prefix.size() + 1 + local_name.size() && name.starts_with(prefix) &&
               name[prefix.size()] == ':' && name.ends_with(local_name);
    }
};

class XmlDocument;
class XmlStream;

// How much markup a document read from outside may hold, for a reader that must cost in proportion to what
// it keeps: libxml2 compares each attribute and namespace declaration of an element with those before it,
// in time that grows with the square of their number, and builds a node of about a hundred bytes for
// every element and attribute, however few bytes write it.
struct MarkupBounds {
    // The most attributes one element may write (namespace declarations counted among them), and the most
    // namespace declarations in scope at once.
    std::size_t element_attributes;
    // The most elements, and attributes, of the whole document.
    std::size_t elements;
    std::size_t attributes;
    // The most elements one element at `part_depth` (the root at 0) may hold at any depth below it: a part
    // a streamed reader builds whole, such as a feed's item.
    std::size_t part_depth;
    std::size_t part_elements;
};

enum class MarkupFault {
    // A document type declaration: its entities and attribute defaults would make markup that the text
    // does not show.
    document_type,
    // An element past the bounds' attributes or namespace declarations.
    crowded_element,
    elements,
    attributes,
    // An element at the part depth holding more elements than the bounds allow.
    crowded_part,
};

// The first fault that keeps the document from being plain markup within `bounds`: without a document type,
// so that its markup is exactly what its text shows, counted as the parser will count it. Found by a scan
// of the text that parses nothing, in time linear in its length, before a parser reads the same text. A
// document that is not well-formed may be scanned either way; the parser refuses it all the same.
std::optional<MarkupFault> plain_markup_fault(const XmlText& text, const MarkupBounds& bounds);

// A node of a document; it keeps its document alive.
class XmlNode {
  public:
    enum class Kind { element, text, cdata, comment, processing_instruction, entity_reference, other };

    Kind kind() const;
    bool is_element() const;
    // The element's or attribute's name without its prefix; nothing for other kinds of node.
    std::optional<std::string> local_name() const;
    // The element's name as the document writes it, with its prefix, so that a caller can match a
    // namespace by URI whatever prefix a document binds to it; nothing for other kinds of node.
    std::optional<std::string> qualified_name() const;
    // The URI of the node's namespace; nothing when it has none.
    std::optional<std::string> namespace_uri() const;
    // Whether the element or attribute is in the namespace with this URI (compared in place).
    bool has_namespace(std::string_view uri) const;
    // The XPath string value: the text of every text descendant, in order, untrimmed.
    std::optional<std::string> string_value() const;
    // The element's own attributes in document order (never inherited ones such as an ancestor's
    // xml:lang); empty for other nodes.
    std::vector<XmlAttribute> attributes() const;
    // The value of the element's own attribute written with this qualified name ("length", "xml:lang").
    std::optional<std::string> attribute(std::string_view qualified_name) const;
    // Child nodes of every kind, in document order.
    std::vector<XmlNode> children() const;
    // The same into `nodes`, replacing what it held, for a caller that reuses one vector.
    void children_into(std::vector<XmlNode>& nodes) const;

    // Without copies, for readers of large documents. Each view is valid as long as the node.
    // The element's or attribute's prefix and name; empty for other kinds of node.
    std::string_view prefix_view() const;
    std::string_view local_name_view() const;
    // The string value when the node holds it in one piece (an element with no child or with a single text
    // or CDATA child, or a text or CDATA node with content); nothing otherwise: string_value() builds it.
    std::optional<std::string_view> string_value_view() const;
    // Hands each of the element's own attributes to `visit` in document order, as attributes() lists them.
    template <typename Visit>
    void for_each_attribute(Visit&& visit) const {
        visit_attributes(&visit, [](void* context, const XmlAttributeView& attribute) {
            (*static_cast<std::remove_reference_t<Visit>*>(context))(attribute);
        });
    }

  private:
    friend class XmlDocument;
    friend class XmlStream;
    XmlNode(std::shared_ptr<void> document, void* node) : document_(std::move(document)), node_(node) {}
    void visit_attributes(void* context, void (*visit)(void*, const XmlAttributeView&)) const;

    std::shared_ptr<void> document_;
    void* node_;
};

class XmlDocument {
  public:
    // A complete, well-formed document. Throws XmlError with the parser's first error, such as
    // "Premature end of data in tag Properties line 1".
    static XmlDocument parse(const XmlText& text);
    // The same of the bytes' text (XmlText::decode, bounded only by what the parser takes).
    static XmlDocument parse(std::string_view bytes);

    XmlNode root_element() const;
    // The nodes an XPath 1.0 expression selects, in document order (namespaced names are matched with
    // local-name()); throws XmlError when it cannot be evaluated or does not select nodes.
    std::vector<XmlNode> evaluate_xpath(std::string_view expression) const;
    // The string value of the first node the expression selects; nothing when it selects none.
    std::optional<std::string> first_string_value(std::string_view expression) const;

  private:
    explicit XmlDocument(std::shared_ptr<void> document) : document_(std::move(document)) {}
    std::shared_ptr<void> document_;
};

// A document read as a stream, with the same safety as XmlDocument::parse, for documents whose whole tree
// need not be held at once: only the element being visited is.
class XmlStream {
  public:
    // Visits, in document order, every element at `path` from the root: names matched as an XPath path of
    // unprefixed names matches them ("/rss/channel/item": local names, in no namespace). Each is handed to
    // `visit` with its whole subtree, which is freed once `visit` returns: the node and everything reached
    // from it are valid only during the call. The rest of the document is read but not kept.
    // Throws XmlError when the document is not well-formed, after visiting the elements before the fault;
    // what `visit` throws ends the reading.
    static void for_each_element(const XmlText& text, const std::vector<std::string_view>& path,
                                 const std::function<void(const XmlNode&)>& visit);
};

}  // namespace tavit::platform::xml
