#include "tavit/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <climits>

namespace tavit::platform::xml {

namespace {

xmlDoc* docOf(const std::shared_ptr<void>& document) {
    return static_cast<xmlDoc*>(document.get());
}

std::optional<std::string> takeString(xmlChar* text) {
    if (text == nullptr)
        return std::nullopt;
    std::string value(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return value;
}

std::string trimmedMessage(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

bool XmlNode::isElement() const {
    return static_cast<xmlNode*>(node_)->type == XML_ELEMENT_NODE;
}

std::optional<std::string> XmlNode::localName() const {
    const auto* node = static_cast<xmlNode*>(node_);
    if ((node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) || node->name == nullptr)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(node->name));
}

std::optional<std::string> XmlNode::namespaceURI() const {
    const auto* node = static_cast<xmlNode*>(node_);
    if ((node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) || node->ns == nullptr ||
        node->ns->href == nullptr)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(node->ns->href));
}

std::optional<std::string> XmlNode::stringValue() const {
    return takeString(xmlNodeGetContent(static_cast<xmlNode*>(node_)));
}

std::optional<std::string> XmlNode::attribute(std::string_view name) const {
    const std::string key(name);
    return takeString(
        xmlGetNoNsProp(static_cast<xmlNode*>(node_), reinterpret_cast<const xmlChar*>(key.c_str())));
}

std::vector<XmlNode> XmlNode::children() const {
    std::vector<XmlNode> nodes;
    for (xmlNode* child = static_cast<xmlNode*>(node_)->children; child != nullptr; child = child->next)
        nodes.push_back(XmlNode(document_, child));
    return nodes;
}

XmlDocument XmlDocument::parse(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        throw XmlError("The XML document is too large.");
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(),
                                                                         xmlFreeParserCtxt);
    if (!context)
        throw XmlError("The XML parser could not be created.");
    // Without XML_PARSE_NOENT and XML_PARSE_DTDLOAD no external entity or DTD is read; NONET forbids the
    // network in any case. Errors are collected in the context instead of printed.
    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDoc* document = xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                         nullptr, kOptions);
    if (document == nullptr || !context->wellFormed) {
        if (document != nullptr)
            xmlFreeDoc(document);
        const xmlError* error = xmlCtxtGetLastError(context.get());
        throw XmlError("The XML document is not well-formed: " +
                       trimmedMessage(error != nullptr ? error->message : "no document") + ".");
    }
    return XmlDocument(
        std::shared_ptr<void>(document, [](void* doc) { xmlFreeDoc(static_cast<xmlDoc*>(doc)); }));
}

XmlNode XmlDocument::rootElement() const {
    return XmlNode(document_, xmlDocGetRootElement(docOf(document_)));
}

std::vector<XmlNode> XmlDocument::evaluateXPath(std::string_view expression) const {
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
        xmlXPathNewContext(docOf(document_)), xmlXPathFreeContext);
    if (!context)
        throw XmlError("The XPath evaluator could not be created.");
    // Failures are reported by the exception below, not printed.
    context->error = [](void*, xmlErrorPtr) {};
    const std::string text(expression);
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(text.c_str()), context.get()),
        xmlXPathFreeObject);
    if (!result)
        throw XmlError("The XPath expression " + text + " cannot be evaluated.");
    if (result->type != XPATH_NODESET)
        throw XmlError("The XPath expression " + text + " does not select nodes.");
    std::vector<XmlNode> nodes;
    if (result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            nodes.push_back(XmlNode(document_, result->nodesetval->nodeTab[i]));
    }
    return nodes;
}

}  // namespace tavit::platform::xml
