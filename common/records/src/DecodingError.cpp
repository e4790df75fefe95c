/*
 * Builds the error for JSON that does not fit a record, joining its reason and coding path into
 * one length-limited message.
 */
#include "tavit/common/records/DecodingError.h"

#include <string_view>
#include <utility>

#include "tavit/text/Quote.h"

namespace tavit::common {

// Components in brackets attach without a dot: "updates", "[3]", "timeline" give
// "updates[3].timeline".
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

std::string cut(const std::string& text) {
    return platform::text::quote(text, kDecodingErrorMaximumTextBytes);
}

// The joined text is cut again, so a long path can lose its end here while codingPath_ keeps it
// whole.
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
      description_(cut(description)) {}

}  // namespace tavit::common
