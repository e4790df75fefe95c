/*
 * Builds one breadcrumb from the caller's three strings, stamps it with the time of the call and
 * hands it to the reporter.
 */
#include "tavit/common/crashreport/NavigationBreadcrumb.h"

namespace tavit::common::crashreport {

void addNavigationBreadcrumb(platform::crash::CrashReporter& reporter, const std::string& category,
                             const std::string& state, const std::string& to) {
    platform::crash::Breadcrumb breadcrumb;
    breadcrumb.level = platform::crash::Level::info;
    breadcrumb.category = category;
    breadcrumb.type = "navigation";
    breadcrumb.timestamp = std::chrono::system_clock::now();
    // Both inner lists start with a string, so the JSON library makes an object, not an array.
    breadcrumb.data = {{"state", state}, {"to", to}};
    reporter.add_breadcrumb(std::move(breadcrumb));
}

}  // namespace tavit::common::crashreport
