// XML documents read from bytes, with XPath selection, over libxml2. A document never loads anything from
// outside its bytes: no external entity, no external DTD subset, no network. References to an external
// entity stay unexpanded and contribute no text.
//
// Nodes are views into their document and live as long as it does. Names are given as the document
// writes them (qualified_name, with the prefix) and by namespace (namespace_uri and local_name), so a
// caller can match a namespace whatever prefix a document binds to it.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavit::platform::xml {

// A document that is not well-formed, or an XPath expression that does not evaluate.
class XmlError : public std::runtime_error {
  public:
    XmlError(const std::string& message, int line) : std::runtime_error(message), line_(line) {}
    // 1-based; 0 when the error has no place in the document.
    int line() const { return line_; }

  private:
    int line_;
};

struct Attribute {
    std::optional<std::string> namespace_uri;
    std::string local_name;
    std::string qualified_name;
    std::string value;
};

class Node {
  public:
    bool is_element() const;
    // Elements only: nullopt for text, comments and the like.
    std::optional<std::string> qualified_name() const;
    std::optional<std::string> local_name() const;
    std::optional<std::string> namespace_uri() const;
    // The text of every descendant text and character-data node, entities decoded.
    std::optional<std::string> string_value() const;
    // Every child node in document order, elements or not.
    std::vector<Node> children() const;
    // The element's own attributes in document order (never inherited ones such as an ancestor's
    // xml:lang); empty for other nodes.
    std::vector<Attribute> attributes() const;
    // The value of the element's own attribute written with this qualified name ("xml:lang", "length").
    std::optional<std::string> attribute(std::string_view qualified_name) const;

  private:
    friend class Document;
    explicit Node(void* node) : node_(node) {}
    void* node_;
};

class Document {
  public:
    // Throws XmlError with the parser's message when the bytes are not a well-formed document.
    static Document parse(std::string_view bytes);

    // The nodes an XPath expression selects, in document order; empty when it selects no node set.
    std::vector<Node> select(std::string_view xpath) const;
    std::optional<Node> root() const;

  private:
    struct Free {
        void operator()(void* doc) const;
    };
    explicit Document(void* doc) : doc_(doc) {}
    std::unique_ptr<void, Free> doc_;
};

}  // namespace tavit::platform::xml
