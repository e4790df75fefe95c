/*
 * Carries an operating system version as plain text, neither parsed nor checked here.
 */
#pragma once

#include <string>

namespace tavit::addin::appcast {

struct SUOperatingSystem {
    std::string systemVersionString;
};

}  // namespace tavit::addin::appcast
