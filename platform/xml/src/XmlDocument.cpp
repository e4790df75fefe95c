#include "tavit/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <climits>
#include <mutex>

namespace tavit::platform::xml {

namespace {

// libxml2 sets up its global tables on first use, which is not safe when two threads get there at once.
void initialise() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

std::string messageOf(const xmlError* error, const char* fallback) {
    if (error == nullptr || error->message == nullptr) {
        return fallback;
    }
    std::string message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

struct ParserContextFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
struct XPathContextFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
struct StringFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

// Keeps the first error of an XPath evaluation instead of letting libxml2 print it.
void keepFirstError(void* user, xmlError* error) {
    auto* first = static_cast<std::optional<std::string>*>(user);
    if (!first->has_value()) {
        *first = messageOf(error, "XPath error");
    }
}

}  // namespace

struct XmlDocument::Handle {
    xmlDoc* document = nullptr;
    ~Handle() { xmlFreeDoc(document); }
};

XmlDocument XmlDocument::parse(std::string_view bytes) {
    initialise();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        throw XmlError("Document is too large");
    }
    std::unique_ptr<xmlParserCtxt, ParserContextFree> context(xmlNewParserCtxt());
    if (!context) {
        throw XmlError("Out of memory");
    }
    // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR or XML_PARSE_HUGE: see the header.
    xmlDoc* document = xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                         nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (document == nullptr) {
        throw XmlError(messageOf(xmlCtxtGetLastError(context.get()), "Unable to parse the document"));
    }
    auto handle = std::make_unique<Handle>();
    handle->document = document;
    return XmlDocument(std::move(handle));
}

XmlDocument::XmlDocument(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

std::optional<std::string> XmlDocument::first_string_value(const std::string& xpath) const {
    std::unique_ptr<xmlXPathContext, XPathContextFree> context(xmlXPathNewContext(handle_->document));
    if (!context) {
        throw XmlError("Out of memory");
    }
    std::optional<std::string> error;
    context->userData = &error;
    context->error = keepFirstError;
    std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context.get()));
    if (!result || error) {
        throw XmlError(error.value_or("Unable to evaluate the XPath expression"));
    }
    if (result->type != XPATH_NODESET || result->nodesetval == nullptr || result->nodesetval->nodeNr == 0) {
        return std::nullopt;
    }
    std::unique_ptr<xmlChar, StringFree> text(xmlNodeGetContent(result->nodesetval->nodeTab[0]));
    if (!text) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(text.get()));
}

}  // namespace tavit::platform::xml
