/*
 * Checks which domains count as the product's own and which breadcrumbs the filter lets through.
 * One test pins the list and order from ownDomains(); the other runs a table of breadcrumb data
 * through one SentryFilters object, which gives back the breadcrumb or nothing. Only data with a
 * textual "url" is judged by its address, and everything else in the table passes.
 */
#include "tavit/common/crashreport/SentryFilters.h"

#include <gtest/gtest.h>

#include <cctype>

#include "tavit/config/Deployment.h"

namespace tavit::common::crashreport {
namespace {

std::string upper(std::string text) {
    for (char& c : text) {
        // toupper is undefined for negative values other than EOF, which a plain char may hold,
        // hence the cast to unsigned char first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(SentryFiltersTest, OwnDomainsAreTheFourDeploymentDomainsInOrder) {
    EXPECT_EQ(ownDomains(),
              (std::vector<std::string>{
                  std::string(config::kServiceDomainProduction), std::string(config::kServiceDomainShort),
                  std::string(config::kServiceDomainStaging), std::string(config::kServiceDomainTest)}));
}

TEST(SentryFiltersTest, NetworkBreadcrumbsStayOnlyForOwnHostsAndNeverForTelemetry) {
    const std::string own(config::kServiceDomainProduction);
    const std::string staging(config::kServiceDomainStaging);
    struct Case {
        const char* what;
        nlohmann::json data;
        bool kept;
    };
    // A host matches when it equals an own domain or ends in a dot and that domain: for
    // example.com, api.eu.example.com passes and evilexample.com does not. The domain part is
    // compared with case, while labels in front may have any. The telemetry path is dropped only
    // as an exact match.
    const Case cases[] = {
        {"exact host", {{"url", "https://" + own + "/api/events"}}, true},
        {"subdomain", {{"url", "https://api.eu." + own + "/api/events"}}, true},
        {"another own domain", {{"url", "https://" + staging + "/x"}}, true},
        {"look-alike without the dot", {{"url", "https://evil" + own + "/api"}}, false},
        {"other host", {{"url", "https://example.org/"}}, false},
        {"upper-case label in front", {{"url", "https://API." + own + "/"}}, true},
        {"domain in upper case", {{"url", "https://" + upper(own) + "/"}}, false},
        {"telemetry", {{"url", "https://api." + own + "/telemetry"}}, false},
        {"under telemetry", {{"url", "https://api." + own + "/telemetry/x"}}, true},
        {"unparsable", {{"url", "ht tp://" + own}}, false},
        {"empty url", {{"url", ""}}, false},
        {"no host", {{"url", "file:///" + own}}, false},
        {"url not text", {{"url", 42}}, true},
        {"no url", {{"state", "begin"}}, true},
        {"empty data", nlohmann::json::object(), true},
        {"no data", nullptr, true},
    };
    const SentryFilters filters;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::crash::Breadcrumb breadcrumb;
        breadcrumb.type = "http";
        breadcrumb.data = c.data;
        const auto kept = filters.breadcrumbFilter(breadcrumb);
        EXPECT_EQ(kept.has_value(), c.kept);
        // A breadcrumb that is let through must keep its data unchanged; the guard avoids reading
        // an empty optional.
        if (kept) {
            EXPECT_EQ(kept->data, c.data);
        }
    }
}

}  // namespace
}  // namespace tavit::common::crashreport
