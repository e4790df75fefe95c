// XML documents parsed from memory (libxml2) and queried with XPath 1.0.
//
// Parsing reads the bytes and nothing else: no DTD or external entity is loaded, entities are not
// substituted, nothing goes to the network, and libxml2's limits on depth and text size stay on. Nothing
// is printed: errors are thrown with the parser's message.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavit::platform::xml {

class XmlError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class XmlDocument {
  public:
    // A complete, well-formed document. Throws XmlError with the parser's first error, such as
    // "Premature end of data in tag Properties line 1".
    static XmlDocument parse(std::string_view bytes);

    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;
    ~XmlDocument();

    // The string value (all text of the node and its descendants, untrimmed) of the first node in document
    // order that the expression selects; nullopt when it selects no node or gives no node-set. Namespaced
    // names are matched with local-name(), e.g. /*[local-name()='Properties']. Throws XmlError for an
    // expression that cannot be evaluated.
    std::optional<std::string> first_string_value(const std::string& xpath) const;

  private:
    struct Handle;
    explicit XmlDocument(std::unique_ptr<Handle> handle);

    std::unique_ptr<Handle> handle_;
};

}  // namespace tavit::platform::xml
