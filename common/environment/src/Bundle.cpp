#include "tavit/common/environment/Bundle.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

namespace tavit::common::environment {

namespace {

struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct StringFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

bool isElement(const xmlNode* node, const char* name) {
    return node != nullptr && node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

const xmlNode* nextElement(const xmlNode* node) {
    while (node != nullptr && node->type != XML_ELEMENT_NODE) {
        node = node->next;
    }
    return node;
}

std::string textOf(const xmlNode* node) {
    std::unique_ptr<xmlChar, StringFree> text(xmlNodeGetContent(node));
    return text ? reinterpret_cast<const char*>(text.get()) : "";
}

}  // namespace

std::optional<std::string> Bundle::infoString(const std::string& key) const {
    const std::filesystem::path plist = root_ / "Contents" / "Info.plist";
    // No network, no entity expansion, no external DTD: the file is data only.
    std::unique_ptr<xmlDoc, DocumentFree> document(
        xmlReadFile(plist.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!document) {
        return std::nullopt;
    }
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (!isElement(root, "plist")) {
        return std::nullopt;
    }
    const xmlNode* dict = nextElement(root->children);
    if (!isElement(dict, "dict")) {
        return std::nullopt;
    }
    for (const xmlNode* node = nextElement(dict->children); node != nullptr; node = nextElement(node->next)) {
        if (!isElement(node, "key")) {
            continue;
        }
        const xmlNode* value = nextElement(node->next);
        if (textOf(node) == key) {
            return isElement(value, "string") ? std::optional(textOf(value)) : std::nullopt;
        }
        node = value;
        if (node == nullptr) {
            break;
        }
    }
    return std::nullopt;
}

}  // namespace tavit::common::environment
