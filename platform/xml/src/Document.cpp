/*
 * Turns bytes into a libxml2 tree and reads names, text, attributes and XPath results out of it.
 * parse() builds the tree and hands its ownership to the returned Document, whose deleter frees it
 * whole. select() and root() are the ways in from there, and each Node they return wraps a bare
 * pointer into that tree. The Node accessors copy what they read into std::string, so those
 * results stay usable after the Document is gone.
 */
#include "tavit/xml/Document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <mutex>

namespace tavit::platform::xml {

namespace {

xmlNodePtr as_node(void* node) {
    return static_cast<xmlNodePtr>(node);
}

// Copies, so the caller may free the libxml2 buffer afterwards; null becomes an empty string.
std::string text(const xmlChar* s) {
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// Prefix "xml" and name "lang" give "xml:lang". A default namespace has a URI but a null prefix,
// so its names stay bare.
std::string qualified(const xmlNs* ns, const xmlChar* name) {
    if (ns != nullptr && ns->prefix != nullptr) {
        return text(ns->prefix) + ":" + text(name);
    }
    return text(name);
}

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// libxml2 ends its messages with a newline, which is trimmed here. The fallback covers both a
// missing error and an error without a message.
std::string message_of(const xmlError* error, std::string_view fallback) {
    std::string message = error && error->message ? error->message : std::string(fallback);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

// Without XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDVALID and XML_PARSE_DTDATTR libxml2 neither
// loads nor substitutes external entities or the external subset; XML_PARSE_NONET refuses the network
// should anything still try.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;

}  // namespace

// An XPath expression can select an attribute, whose struct shares its leading fields with
// xmlNode, so the type can be read before anything else is.
bool Node::is_element() const {
    return as_node(node_)->type == XML_ELEMENT_NODE;
}

std::optional<std::string> Node::qualified_name() const {
    if (!is_element()) {
        return std::nullopt;
    }
    return qualified(as_node(node_)->ns, as_node(node_)->name);
}

std::optional<std::string> Node::local_name() const {
    if (!is_element()) {
        return std::nullopt;
    }
    return text(as_node(node_)->name);
}

std::optional<std::string> Node::namespace_uri() const {
    const xmlNodePtr node = as_node(node_);
    if (!is_element() || node->ns == nullptr || node->ns->href == nullptr) {
        return std::nullopt;
    }
    return text(node->ns->href);
}

std::optional<std::string> Node::string_value() const {
    // The returned buffer belongs to the caller and must go back through xmlFree once copied.
    xmlChar* content = xmlNodeGetContent(as_node(node_));
    if (content == nullptr) {
        return std::nullopt;
    }
    std::string value = text(content);
    xmlFree(content);
    return value;
}

std::vector<Node> Node::children() const {
    std::vector<Node> nodes;
    for (xmlNodePtr child = as_node(node_)->children; child != nullptr; child = child->next) {
        nodes.push_back(Node(child));
    }
    return nodes;
}

std::vector<Attribute> Node::attributes() const {
    std::vector<Attribute> out;
    if (!is_element()) {
        return out;
    }
    for (xmlAttrPtr a = as_node(node_)->properties; a != nullptr; a = a->next) {
        // The value is stored as a list of text and entity reference nodes; the 1 asks for the
        // references to be replaced by their content. A null result ends up as an empty value.
        xmlChar* value = xmlNodeListGetString(a->doc, a->children, 1);
        Attribute attribute;
        if (a->ns != nullptr && a->ns->href != nullptr) {
            attribute.namespace_uri = text(a->ns->href);
        }
        attribute.local_name = text(a->name);
        attribute.qualified_name = qualified(a->ns, a->name);
        attribute.value = text(value);
        xmlFree(value);
        out.push_back(std::move(attribute));
    }
    return out;
}

std::optional<std::string> Node::attribute(std::string_view qualified_name) const {
    for (Attribute& a : attributes()) {
        if (a.qualified_name == qualified_name) {
            // The vector is a temporary of this loop, so its string can be moved out instead of
            // copied.
            return std::move(a.value);
        }
    }
    return std::nullopt;
}

void Document::Free::operator()(void* doc) const {
    xmlFreeDoc(static_cast<xmlDocPtr>(doc));
}

Document Document::parse(std::string_view bytes) {
    initialise();
    // libxml2 takes the length as an int, so a larger size would not survive the cast below.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        throw XmlError("Document too large", 0);
    }
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(),
                                                                         &xmlFreeParserCtxt);
    if (!context) {
        throw XmlError("Out of memory", 0);
    }
    xmlDocPtr doc = xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                      nullptr, kOptions);
    // The context still owns the error here, so its line and message are copied out before the
    // throw unwinds and frees it. xmlFreeDoc accepts the null document.
    if (doc == nullptr || !context->wellFormed) {
        const xmlError* error = xmlCtxtGetLastError(context.get());
        const int line = error ? error->line : 0;
        std::string message = message_of(error, "Document is not well-formed");
        xmlFreeDoc(doc);
        throw XmlError(message, line);
    }
    return Document(doc);
}

std::vector<Node> Document::select(std::string_view xpath) const {
    auto* doc = static_cast<xmlDocPtr>(doc_.get());
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(doc),
                                                                             &xmlXPathFreeContext);
    if (!context) {
        throw XmlError("Out of memory", 0);
    }
    // The error reaches the caller as an exception; libxml2 would also print it.
    context->error = [](void*, xmlErrorPtr) {};
    // A string_view need not end in a null byte, which libxml2 relies on to find the end of the
    // expression.
    const std::string expression(xpath);
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()),
        &xmlXPathFreeObject);
    if (!result) {
        throw XmlError(message_of(&context->lastError, "Invalid XPath expression"), 0);
    }
    std::vector<Node> nodes;
    // An expression such as count(//item) evaluates to a number, so it returns an empty vector and
    // does not throw. A node set without matches may also come with a null nodesetval.
    if (result->type == XPATH_NODESET && result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            nodes.push_back(Node(result->nodesetval->nodeTab[i]));
        }
    }
    return nodes;
}

std::optional<Node> Document::root() const {
    xmlNodePtr root = xmlDocGetRootElement(static_cast<xmlDocPtr>(doc_.get()));
    return root ? std::optional<Node>(Node(root)) : std::nullopt;
}

}  // namespace tavit::platform::xml
