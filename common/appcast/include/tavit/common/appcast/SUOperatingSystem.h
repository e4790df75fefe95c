/*
 * Carries an operating system version as text in one plain struct.
 */
#pragma once

#include <string>

namespace tavit::common::appcast {

struct SUOperatingSystem {
    std::string systemVersionString;
};

}  // namespace tavit::common::appcast
