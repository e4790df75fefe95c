/*
 * Joins version and build into one label unless the version already ends in that build: "1.2" and
 * "345" give "1.2.345", and so do "1.2.345" and "345".
 */
#include "tavit/addin/updates/AddinAppcastUpdateCandidate.h"

namespace tavit::addin::updates {

std::string versionLabel(std::string_view version, std::string_view build) {
    // The dot belongs to the comparison: "1.12" with build "2" still becomes "1.12.2".
    std::string suffix = ".";
    suffix += build;
    if (version.ends_with(suffix))
        return std::string(version);
    return std::string(version) + suffix;
}

}  // namespace tavit::addin::updates
