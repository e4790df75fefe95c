#include "tavit/common/environment/Bundle.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "tavit/text/DecimalInteger.h"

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

// The text of an element made of text and CDATA only. An entity reference is refused rather than expanded:
// expanding is what lets a few hundred bytes stand for gigabytes.
std::optional<std::string> plainText(const xmlNode* element) {
    std::string text;
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content != nullptr) {
                text += reinterpret_cast<const char*>(child->content);
            }
        } else if (child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE) {
            return std::nullopt;
        }
    }
    return text;
}

// The whole file when it is a regular file of at most `limit` bytes.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::uintmax_t limit) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= limit;
    std::string bytes;
    // A buffer of the file's size (real ones are small), not of the limit; reading goes on until one byte
    // more than allowed, in case the file grew since fstat.
    std::vector<char> buffer(ok ? static_cast<std::size_t>(st.st_size) + 1 : 0);
    while (ok && bytes.size() <= limit) {
        const std::size_t wanted = std::min<std::uintmax_t>(buffer.size(), limit + 1 - bytes.size());
        const ssize_t n = ::read(fd, buffer.data(), wanted);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok || bytes.size() > limit) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> readInfoString(const std::filesystem::path& plist, const std::string& key) {
    const std::optional<std::string> bytes = readSmallFile(plist, Bundle::kMaximumInfoSize);
    if (!bytes) {
        return std::nullopt;
    }
    // Data only: no entity substitution (no XML_PARSE_NOENT), no DTD loading or default attributes, no
    // network, and libxml2's own limits on depth and text size kept (no XML_PARSE_HUGE).
    std::unique_ptr<xmlDoc, DocumentFree> document(
        xmlReadMemory(bytes->data(), static_cast<int>(bytes->size()), plist.c_str(), nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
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
        if (plainText(node) == key) {
            return isElement(value, "string") ? plainText(value) : std::nullopt;
        }
        node = value;
        if (node == nullptr) {
            break;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Bundle::infoString(const std::string& key) const {
    try {
        return readInfoString(root_ / "Contents" / "Info.plist", key);
    } catch (const std::exception&) {
        // Only memory can run out here; the caller was promised an absent value, not an exception.
        return std::nullopt;
    }
}

std::optional<std::int64_t> Bundle::intValue(const std::string& key) const {
    const std::optional<std::string> text = infoString(key);
    return text ? decimalInteger(*text) : std::nullopt;
}

std::optional<std::int64_t> Bundle::decimalInteger(std::string_view text) {
    return platform::text::parse_decimal_integer(text);
}

}  // namespace tavit::common::environment
