#include "tavit/text/Quote.h"

namespace tavit::platform::text {

namespace {

// UTF-8 of U+2026 HORIZONTAL ELLIPSIS.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

}  // namespace

std::string quote(std::string_view text, std::size_t most) {
    if (text.size() <= most) {
        return std::string(text);
    }
    if (most < kEllipsis.size()) {
        return std::string();
    }
    std::size_t end = most - kEllipsis.size();
    // Back to the start of a character: never more than three continuation bytes.
    for (int step = 0; step < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++step) {
        --end;
    }
    std::string quoted;
    quoted.reserve(end + kEllipsis.size());
    quoted.append(text.substr(0, end));
    quoted.append(kEllipsis);
    return quoted;
}

}  // namespace tavit::platform::text
