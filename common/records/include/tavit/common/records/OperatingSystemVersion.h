/*
 * Holds a three-part operating system version, zero in each part by default, and declares its
 * dotted text form.
 */
#pragma once

#include <cstdint>
#include <string>

namespace tavit::common {

struct OperatingSystemVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;
};

// "15.1.0"
std::string versionString(const OperatingSystemVersion& version);

}  // namespace tavit::common
