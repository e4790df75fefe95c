// The breadcrumb filter of the crash reporter: network breadcrumbs stay only for the service's own
// hosts, and never for its telemetry endpoint; breadcrumbs without URL data always stay.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/crash/Event.h"

namespace tavit::common::crashreport {

// The service's own domains, in order: production, short company domain, staging, test.
const std::vector<std::string>& ownDomains();

struct SentryFilters {
    // The breadcrumb to keep, or nothing to drop it. Never fails.
    std::optional<platform::crash::Breadcrumb> breadcrumbFilter(platform::crash::Breadcrumb breadcrumb) const;

    // A host equal to an own domain or ending with "." and one; exact and case-sensitive.
    static bool isOwnHost(std::string_view host);
};

}  // namespace tavit::common::crashreport
