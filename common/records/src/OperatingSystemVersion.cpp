/*
 * Joins the three numbers with dots and keeps zeros, so 14, 2 and 0 give "14.2.0".
 */
#include "tavit/common/records/OperatingSystemVersion.h"

namespace tavit::common {

std::string versionString(const OperatingSystemVersion& version) {
    return std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion) + "." +
           std::to_string(version.patchVersion);
}

}  // namespace tavit::common
