/*
 * Decides which breadcrumbs the crash reporter keeps. A breadcrumb with a string under "url" has
 * that URL parsed, its host compared with the own domains and its path checked for the telemetry
 * endpoint; a breadcrumb without one passes unchanged.
 */
#include "tavit/common/crashreport/SentryFilters.h"

#include "tavit/config/Deployment.h"
#include "tavit/url/Url.h"

namespace tavit::common::crashreport {

const std::vector<std::string>& ownDomains() {
    static const std::vector<std::string> domains{
        std::string(config::kServiceDomainProduction), std::string(config::kServiceDomainShort),
        std::string(config::kServiceDomainStaging), std::string(config::kServiceDomainTest)};
    return domains;
}

bool SentryFilters::isOwnHost(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    for (const std::string& domain : ownDomains()) {
        // The length test keeps the index from wrapping below zero. For the domain "example.com",
        // "api.example.com" has a dot at index 3 and matches, while "badexample.com" has "d" at
        // index 2 and does not.
        if (host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                               host[host.size() - domain.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

std::optional<platform::crash::Breadcrumb> SentryFilters::breadcrumbFilter(
    platform::crash::Breadcrumb breadcrumb) const {
    const auto& data = breadcrumb.data;
    // The order matters: the const lookup of "url" is only valid once the key is known to exist.
    if (!data.is_object() || data.empty() || !data.contains("url") || !data["url"].is_string()) {
        return breadcrumb;
    }
    const auto url = platform::url::Url::parse(data["url"].get_ref<const std::string&>());
    // A URL that cannot be parsed, or has no scheme or host, is dropped like a foreign one.
    if (!url || !url->scheme() || !isOwnHost(url->host().value_or(""))) {
        return std::nullopt;
    }
    if (url->path().ends_with("/telemetry")) {
        return std::nullopt;
    }
    return breadcrumb;
}

}  // namespace tavit::common::crashreport
