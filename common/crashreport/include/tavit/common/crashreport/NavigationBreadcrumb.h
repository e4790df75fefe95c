// Marks where the user went (slide-show start and end) in the crash reporter's breadcrumbs.
#pragma once

#include <string>

#include "tavit/crash/CrashReporter.h"

namespace tavit::common::crashreport {

// One breadcrumb of level info and type "navigation" with the category and the data "state" and "to".
void addNavigationBreadcrumb(platform::crash::CrashReporter& reporter, const std::string& category,
                             const std::string& state, const std::string& to);

}  // namespace tavit::common::crashreport
