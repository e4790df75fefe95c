// XML documents over libxml2, read from bytes that come from the network: no external entity or DTD is
// ever loaded, nothing is fetched, entities are not expanded into the tree.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavit::platform::xml {

class XmlError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class XmlDocument;

// A node of a document; it keeps its document alive.
class XmlNode {
  public:
    bool isElement() const;
    // The element's or attribute's name without its prefix; nothing for other kinds of node.
    std::optional<std::string> localName() const;
    // The URI of the node's namespace; nothing when it has none.
    std::optional<std::string> namespaceURI() const;
    // The XPath string value: the text of every text descendant, in order.
    std::optional<std::string> stringValue() const;
    // The value of the attribute `name` in no namespace.
    std::optional<std::string> attribute(std::string_view name) const;
    // Child nodes of every kind, in document order.
    std::vector<XmlNode> children() const;

  private:
    friend class XmlDocument;
    XmlNode(std::shared_ptr<void> document, void* node) : document_(std::move(document)), node_(node) {}

    std::shared_ptr<void> document_;
    void* node_;
};

class XmlDocument {
  public:
    // Throws XmlError with the parser's message for bytes that are not a well-formed document.
    static XmlDocument parse(std::string_view bytes);

    XmlNode rootElement() const;
    // The nodes an XPath expression selects, in document order; throws XmlError when it cannot be evaluated
    // or does not select nodes.
    std::vector<XmlNode> evaluateXPath(std::string_view expression) const;

  private:
    explicit XmlDocument(std::shared_ptr<void> document) : document_(std::move(document)) {}
    std::shared_ptr<void> document_;
};

}  // namespace tavit::platform::xml
