// The build of the PowerPoint that hosts the add-in, read from its application bundle: the marketing
// version (shown, tagged in crash reports, handed to the updater) and the build number (which decides how
// presentations are released on close).
#pragma once

#include <cstdint>
#include <string>

#include "tavit/common/environment/Bundle.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::core {

struct PowerPointBuildInfo {
    platform::log::Logger log;
    // The third number of "CFBundleVersion"; 0 when that is missing or not three integers.
    std::int64_t build = 0;
    // "CFBundleShortVersionString"; "0.0.0" when missing.
    std::string version;

    // Never fails: problems lower the values to their defaults and log a warning.
    explicit PowerPointBuildInfo(const common::environment::Bundle& bundle);
};

}  // namespace tavit::addin::core
