// An ordering of version texts. Selection and the item state take one, so a caller may put its own
// ordering in; the system always passes SUStandardVersionComparator.
#pragma once

#include <string_view>

namespace tavit::common::appcast {

enum class ComparisonResult : int { orderedAscending = -1, orderedSame = 0, orderedDescending = 1 };

class SUVersionComparison {
  public:
    virtual ~SUVersionComparison() = default;
    // orderedAscending when `version` is older than `toVersion`.
    virtual ComparisonResult compareVersion(std::string_view version, std::string_view toVersion) const = 0;
};

}  // namespace tavit::common::appcast
