// Orders free-form version texts (1.2.10, 2.0b3, 1.0 (123)) without a schema: each text is cut into runs
// of digits, runs of other characters and single separators, and the runs are compared one by one.
// Positions count UTF-16 code units and characters are classified per code unit, so that texts order the
// same way as on the desktop platform the feeds are written for. Pure; any thread.
#pragma once

#include "tavit/common/appcast/SUVersionComparison.h"

namespace tavit::common::appcast {

class SUStandardVersionComparator final : public SUVersionComparison {
  public:
    SUStandardVersionComparator() = default;

    // The shared instance every caller passes.
    static const SUStandardVersionComparator& defaultComparator();

    ComparisonResult compareVersion(std::string_view version, std::string_view toVersion) const override;
};

}  // namespace tavit::common::appcast
