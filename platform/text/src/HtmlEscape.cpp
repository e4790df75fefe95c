/*
 * Replaces the characters that could end HTML text or a quoted attribute value with character
 * references, in one pass, so the "&" of a reference just written is not escaped again.
 */
#include "tavit/text/HtmlEscape.h"

namespace tavit::platform::text {

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&#x26;";
                break;
            case '<':
                out += "&#x3C;";
                break;
            case '>':
                out += "&#x3E;";
                break;
            case '"':
                out += "&#x22;";
                break;
            case '\'':
                out += "&#x27;";
                break;
            default:
                // Bytes of multi-byte UTF-8 characters pass through here unchanged.
                out += c;
        }
    }
    return out;
}

}  // namespace tavit::platform::text
