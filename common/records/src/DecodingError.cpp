#include "tavit/common/records/DecodingError.h"

#include <string_view>
#include <utility>

namespace tavit::common {

std::string describeCodingPath(const CodingPath& path) {
    std::string text;
    for (const auto& component : path) {
        if (!text.empty() && !component.starts_with('['))
            text += '.';
        text += component;
    }
    return text;
}

namespace {

// UTF-8 of U+2026 HORIZONTAL ELLIPSIS.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

std::string cut(std::string text) {
    if (text.size() <= kDecodingErrorMaximumTextBytes)
        return text;
    std::size_t end = kDecodingErrorMaximumTextBytes - kEllipsis.size();
    // Back to the start of a character: never more than three continuation bytes.
    for (int step = 0; step < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++step)
        --end;
    text.resize(end);
    text += kEllipsis;
    return text;
}

std::string whatText(const CodingPath& path, const std::string& description) {
    if (path.empty())
        return description;
    return cut(description + " (coding path: " + describeCodingPath(path) + ")");
}

}  // namespace

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string description)
    : std::runtime_error(whatText(codingPath, cut(description))),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      description_(cut(std::move(description))) {}

}  // namespace tavit::common
