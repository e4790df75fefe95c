/*
 * Parses XML text with libxml2 and offers the result in two ways: as a whole tree to walk or
 * query, or as a stream that hands over one matching element at a time. Input bytes are first
 * decoded to UTF-8 by XmlText, then parsed into a tree held by a shared pointer, which the nodes
 * made from that tree copy so that it outlives the document object. Node accessors come in two
 * sorts, those returning owned strings and those returning views into the tree. The streamed
 * reading builds a subtree just for the elements it visits, and those nodes do not keep it alive.
 * Failures of parsing and of XPath evaluation surface as XmlError.
 */
#include "tavit/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace tavit::platform::xml {

namespace {

// The pointer is borrowed: it stays valid while some copy of the shared pointer exists.
xmlDoc* doc_of(const std::shared_ptr<void>& document) {
    return static_cast<xmlDoc*>(document.get());
}

// Takes ownership of a string libxml2 allocated: it is copied and then released with libxml2's own
// xmlFree. Null becomes nullopt, so a missing value stays distinct from an empty one.
std::optional<std::string> take_string(xmlChar* text) {
    if (text == nullptr)
        return std::nullopt;
    std::string value(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return value;
}

// libxml2 sets up its global tables on first use, which is not safe when two threads get there at once.
void initialise() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

std::string text_of(const xmlChar* text) {
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Prefix "a" and name "b" give "a:b". A default namespace has a null prefix, so its elements keep
// the bare name.
std::string qualified(const xmlNs* ns, const xmlChar* name) {
    if (ns != nullptr && ns->prefix != nullptr)
        return text_of(ns->prefix) + ":" + text_of(name);
    return text_of(name);
}

// libxml2 ends its messages with a newline, which would otherwise end up inside exception texts. A
// null message gives an empty string.
std::string trimmed_message(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

// Attribute nodes, which an XPath expression can select, fall under Kind::other, as do the
// remaining libxml2 node types.
XmlNode::Kind XmlNode::kind() const {
    switch (static_cast<xmlNode*>(node_)->type) {
        case XML_ELEMENT_NODE:
            return Kind::element;
        case XML_TEXT_NODE:
            return Kind::text;
        case XML_CDATA_SECTION_NODE:
            return Kind::cdata;
        case XML_COMMENT_NODE:
            return Kind::comment;
        case XML_PI_NODE:
            return Kind::processing_instruction;
        case XML_ENTITY_REF_NODE:
            return Kind::entity_reference;
        default:
            return Kind::other;
    }
}

bool XmlNode::is_element() const {
    return static_cast<xmlNode*>(node_)->type == XML_ELEMENT_NODE;
}

// The node may really be an xmlAttr, reached through an XPath result. The cast works because
// libxml2 lays out xmlAttr with the same leading fields as xmlNode, type, name and ns among them.
// The type is tested first, since name means something else or nothing in other nodes.
std::optional<std::string> XmlNode::local_name() const {
    const auto* node = static_cast<xmlNode*>(node_);
    if ((node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) || node->name == nullptr)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(node->name));
}

std::optional<std::string> XmlNode::qualified_name() const {
    const auto* node = static_cast<xmlNode*>(node_);
    // Unlike local_name(), this answers for elements alone; an attribute node gives nullopt.
    if (node->type != XML_ELEMENT_NODE || node->name == nullptr)
        return std::nullopt;
    return qualified(node->ns, node->name);
}

std::optional<std::string> XmlNode::namespace_uri() const {
    const auto* node = static_cast<xmlNode*>(node_);
    if ((node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) || node->ns == nullptr ||
        node->ns->href == nullptr)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(node->ns->href));
}

// Compares in place without building a string. A node without a namespace gives false even when
// `uri` is empty.
bool XmlNode::has_namespace(std::string_view uri) const {
    const auto* node = static_cast<xmlNode*>(node_);
    return (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns != nullptr &&
           node->ns->href != nullptr && reinterpret_cast<const char*>(node->ns->href) == uri;
}

// xmlNodeGetContent gathers the text of all descendants into a newly allocated string, so
// <a>x<b>y</b></a> gives "xy"; take_string() frees it.
std::optional<std::string> XmlNode::string_value() const {
    return take_string(xmlNodeGetContent(static_cast<xmlNode*>(node_)));
}

std::vector<XmlAttribute> XmlNode::attributes() const {
    std::vector<XmlAttribute> attributes;
    for_each_attribute([&attributes](const XmlAttributeView& attribute) {
        // Each view is copied into owned strings, so the result does not depend on how long the
        // views last.
        XmlAttribute& read = attributes.emplace_back();
        if (attribute.namespace_uri)
            read.namespace_uri = std::string(*attribute.namespace_uri);
        read.local_name = attribute.local_name;
        read.qualified_name = attribute.qualified_name();
        read.value = attribute.value;
    });
    return attributes;
}

std::optional<std::string> XmlNode::attribute(std::string_view qualified_name) const {
    std::optional<std::string> value;
    for_each_attribute([&](const XmlAttributeView& attribute) {
        // The test on `value` keeps the first match and spares later attributes the comparison;
        // the walk itself still runs to the end.
        if (!value && attribute.written_as(qualified_name))
            value.emplace(attribute.value);
    });
    return value;
}

std::vector<XmlNode> XmlNode::children() const {
    std::vector<XmlNode> nodes;
    children_into(nodes);
    return nodes;
}

// Replaces whatever `nodes` held. Clearing keeps the vector's capacity, so a caller that passes
// the same vector repeatedly can avoid new allocations.
void XmlNode::children_into(std::vector<XmlNode>& nodes) const {
    nodes.clear();
    // Counting first allows a single reservation, at the price of walking the sibling list twice.
    std::size_t count = 0;
    for (const xmlNode* child = static_cast<xmlNode*>(node_)->children; child != nullptr; child = child->next)
        ++count;
    nodes.reserve(count);
    for (xmlNode* child = static_cast<xmlNode*>(node_)->children; child != nullptr; child = child->next)
        nodes.push_back(XmlNode(document_, child));
}

namespace {

std::string_view view_of(const xmlChar* text) {
    return text != nullptr ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// The text of a text or CDATA node as it stands.
std::optional<std::string_view> own_text(const xmlNode* node) {
    if ((node->type != XML_TEXT_NODE && node->type != XML_CDATA_SECTION_NODE) || node->content == nullptr)
        return std::nullopt;
    return view_of(node->content);
}

}  // namespace

// An empty view stands both for no namespace and for a default namespace; namespace_uri() tells
// them apart.
std::string_view XmlNode::prefix_view() const {
    const auto* node = static_cast<xmlNode*>(node_);
    if ((node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) || node->ns == nullptr)
        return {};
    return view_of(node->ns->prefix);
}

std::string_view XmlNode::local_name_view() const {
    const auto* node = static_cast<xmlNode*>(node_);
    if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE)
        return {};
    return view_of(node->name);
}

// Gives the value without copying, where the tree holds it in one piece: <a>x</a> gives "x" and
// <a/> an empty view. Nullopt means that no single piece exists, not that the value is empty:
// <a>x<b/></a> has two children, and string_value() has to assemble its text.
std::optional<std::string_view> XmlNode::string_value_view() const {
    const auto* node = static_cast<xmlNode*>(node_);
    if (node->type != XML_ELEMENT_NODE)
        return own_text(node);
    if (node->children == nullptr)
        return std::string_view();
    if (node->children->next != nullptr)
        return std::nullopt;
    return own_text(node->children);
}

// Calls `visit` once per attribute, in the tree's order, passing `context` through untouched.
// Nodes other than elements must return early, because `properties` is meaningful for elements
// only.
void XmlNode::visit_attributes(void* context, void (*visit)(void*, const XmlAttributeView&)) const {
    if (!is_element())
        return;
    // Holds a value that had to be assembled. It is reused for each such attribute, so a visitor
    // must copy what it wants to keep beyond its call.
    std::string built;
    for (xmlAttr* attribute = static_cast<xmlNode*>(node_)->properties; attribute != nullptr;
         attribute = attribute->next) {
        // A fresh view each time keeps one attribute's namespace from carrying over to the next.
        XmlAttributeView view;
        if (attribute->ns != nullptr) {
            if (attribute->ns->href != nullptr)
                view.namespace_uri = view_of(attribute->ns->href);
            view.prefix = view_of(attribute->ns->prefix);
        }
        view.local_name = view_of(attribute->name);
        // libxml2 stores an attribute's value as a list of child nodes: none for a="", one text
        // node for a plain value. Entity references are not substituted while parsing, so
        // a="x&e;y" has three children and its value must be assembled.
        const xmlNode* only = attribute->children;
        if (only == nullptr) {
            view.value = {};
        } else if (only->next == nullptr && only->type == XML_TEXT_NODE) {
            view.value = view_of(only->content);
        } else {
            // The last argument, 1, asks for entity references to be replaced by their content.
            built = take_string(xmlNodeListGetString(attribute->doc, attribute->children, 1)).value_or("");
            view.value = built;
        }
        visit(context, view);
    }
}

// Without XML_PARSE_NOENT and XML_PARSE_DTDLOAD no external entity or DTD is read; NONET forbids the
// network in any case. Errors are collected instead of printed. The text is UTF-8 already, whatever its
// declaration still says: IGNORE_ENC with "UTF-8" keeps the parser from decoding it again.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
constexpr const char* kTextEncoding = "UTF-8";
// libxml2 takes the length as an int, so longer text must be refused before the casts below.
constexpr std::size_t kLongestText = INT_MAX;

XmlDocument XmlDocument::parse(std::string_view bytes) {
    // The temporary XmlText may merely view `bytes`; it lives until the inner parse returns, and
    // the finished tree no longer needs it.
    return parse(XmlText::decode(bytes, kLongestText));
}

XmlDocument XmlDocument::parse(const XmlText& text) {
    initialise();
    const std::string_view bytes = text.utf8();
    // Needed even after decode(), which does not apply its limit to input that is already UTF-8.
    if (bytes.size() > kLongestText)
        throw XmlError("The XML document is too large.");
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(),
                                                                         xmlFreeParserCtxt);
    if (!context)
        throw XmlError("The XML parser could not be created.");
    xmlDoc* document = xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                         kTextEncoding, kParseOptions);
    // A tree can exist although the text was not well-formed; it is freed here, since no owner has
    // taken it yet.
    if (document == nullptr || !context->wellFormed) {
        if (document != nullptr)
            xmlFreeDoc(document);
        const xmlError* error = xmlCtxtGetLastError(context.get());
        throw XmlError(trimmed_message(error != nullptr ? error->message : "Unable to parse the document"),
                       error != nullptr ? error->line : 0);
    }
    // The deleter restores the type that shared_ptr<void> has dropped, and runs when the last
    // document or node holding a copy goes.
    return XmlDocument(
        std::shared_ptr<void>(document, [](void* doc) { xmlFreeDoc(static_cast<xmlDoc*>(doc)); }));
}

XmlNode XmlDocument::root_element() const {
    // Node accessors dereference their pointer unchecked; a tree from parse() is well-formed and
    // therefore has a root element.
    return XmlNode(document_, xmlDocGetRootElement(doc_of(document_)));
}

// No namespace prefixes are registered with the context, so an expression using a prefix such as
// "//a:b" fails with XmlError, and an unprefixed name matches only elements in no namespace.
std::vector<XmlNode> XmlDocument::evaluate_xpath(std::string_view expression) const {
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
        xmlXPathNewContext(doc_of(document_)), xmlXPathFreeContext);
    if (!context)
        throw XmlError("The XPath evaluator could not be created.");
    // Failures are reported by the exception below, not printed.
    context->error = [](void*, xmlErrorPtr) {};
    // The copy supplies the terminating NUL libxml2 needs, which a string_view does not promise.
    const std::string text(expression);
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(text.c_str()), context.get()),
        xmlXPathFreeObject);
    if (!result)
        throw XmlError("The XPath expression " + text + " cannot be evaluated.");
    // An expression such as "count(//a)" evaluates well but yields a number, so it is refused.
    if (result->type != XPATH_NODESET)
        throw XmlError("The XPath expression " + text + " does not select nodes.");
    std::vector<XmlNode> nodes;
    // An empty selection may come with a null node set; it gives an empty vector, not an error.
    if (result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            nodes.push_back(XmlNode(document_, result->nodesetval->nodeTab[i]));
    }
    return nodes;
}

// Nullopt when nothing is selected; an expression that cannot be evaluated still throws.
std::optional<std::string> XmlDocument::first_string_value(std::string_view expression) const {
    const std::vector<XmlNode> nodes = evaluate_xpath(expression);
    if (nodes.empty())
        return std::nullopt;
    return nodes.front().string_value();
}

namespace {

// The first fatal error a streamed reading reports (else its first error), instead of printing it.
struct StreamError {
    std::string message;
    int line = 0;
    bool fatal = false;
    bool set = false;

    // Called by libxml2 with the StreamError as `data`. For a warning, error A, fatal B and fatal
    // C in turn, the warning is dropped, A is stored, B replaces it and C is ignored.
    static void record(void* data, xmlErrorPtr error) {
        auto* self = static_cast<StreamError*>(data);
        if (error == nullptr || error->level < XML_ERR_ERROR || self->fatal)
            return;
        const bool fatal = error->level == XML_ERR_FATAL;
        if (self->set && !fatal)
            return;
        self->message = trimmed_message(error->message);
        self->line = error->line;
        self->fatal = fatal;
        self->set = true;
    }
};

}  // namespace

// Visits elements whose chain of local names from the root equals `path`: {"a", "b"} visits each b
// directly under a root a. Elements in a namespace never match. Visits happen during the reading,
// so a document that breaks off later throws after earlier elements were already delivered.
void XmlStream::for_each_element(const XmlText& text, const std::vector<std::string_view>& path,
                                 const std::function<void(const XmlNode&)>& visit) {
    initialise();
    const std::string_view bytes = text.utf8();
    if (bytes.size() > kLongestText)
        throw XmlError("The XML document is too large.");
    std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> reader(
        xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, kTextEncoding,
                           kParseOptions),
        xmlFreeTextReader);
    if (!reader)
        throw XmlError("The XML parser could not be created.");
    StreamError error;
    xmlTextReaderSetStructuredErrorHandler(reader.get(), &StreamError::record, &error);
    // How many names of the path the open ancestors of the reader's position match.
    std::size_t open = 0;
    // The reader returns 1 when it stands on a node, 0 at the end and a negative value on failure.
    int status = xmlTextReaderRead(reader.get());
    while (status == 1) {
        if (xmlTextReaderNodeType(reader.get()) != XML_READER_TYPE_ELEMENT) {
            status = xmlTextReaderRead(reader.get());
            continue;
        }
        const auto depth = static_cast<std::size_t>(xmlTextReaderDepth(reader.get()));
        // Leaving a matched ancestor lowers the count. With path {"a", "b", "c"}, entering the
        // first b sets it to 2; a second b at depth 1 brings it back to 1, so that b can match in
        // turn.
        open = std::min(open, depth);
        const auto* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader.get()));
        // Depth equal to `open` means that every ancestor matched its name. An element off the
        // path is skipped with its whole subtree further down, as nothing inside it can match.
        const bool onPath = depth == open && depth < path.size() &&
                            xmlTextReaderConstNamespaceUri(reader.get()) == nullptr && name != nullptr &&
                            path[depth] == name;
        if (onPath && depth + 1 < path.size()) {
            open = depth + 1;
            status = xmlTextReaderRead(reader.get());
            continue;
        }
        if (onPath) {
            // Reads ahead until the element's whole subtree is built; null means that the reading
            // failed within it, which the check after the loop turns into an exception.
            xmlNode* node = xmlTextReaderExpand(reader.get());
            if (node == nullptr) {
                status = -1;
                break;
            }
            // The reader owns the subtree and frees it as it moves on: the node keeps nothing alive.
            visit(XmlNode(std::shared_ptr<void>(std::shared_ptr<void>(), node->doc), node));
        }
        // Past the element and its subtree, which the reader frees.
        status = xmlTextReaderNext(reader.get());
    }
    if (status != 0) {
        throw XmlError(error.set ? error.message : "Unable to parse the document", error.line);
    }
}

}  // namespace tavit::platform::xml
