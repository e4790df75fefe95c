#include "tavit/common/records/DecodingError.h"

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

std::string whatText(const CodingPath& path, const std::string& description) {
    if (path.empty())
        return description;
    return description + " (coding path: " + describeCodingPath(path) + ")";
}

}  // namespace

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string description)
    : std::runtime_error(whatText(codingPath, description)),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      description_(std::move(description)) {}

}  // namespace tavit::common
