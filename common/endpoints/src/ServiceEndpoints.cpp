#include "tavit/common/endpoints/ServiceEndpoints.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tavit/config/Deployment.h"

namespace tavit::common::endpoints {

namespace {

constexpr const char* kLogServicePath = "/log/v1";

// The deployment's DSN with its host replaced by the base URL's ("https://host:port").
std::string dsnAt(std::string_view dsn, const std::string& baseUrl) {
    const auto keyStart = dsn.find("://") + 3;
    const auto at = dsn.find('@', keyStart);
    const auto project = dsn.rfind('/');
    const auto scheme = baseUrl.find("://");
    // A missing "@", slash or base scheme gives an empty DSN, not a partly rewritten one.
    if (at == std::string_view::npos || project == std::string_view::npos || scheme == std::string::npos) {
        return {};
    }
    return baseUrl.substr(0, scheme + 3) + std::string(dsn.substr(keyStart, at + 1 - keyStart)) +
           baseUrl.substr(scheme + 3) + std::string(dsn.substr(project));
}

}  // namespace

// The reference points into this object, so it must not outlive it. The switch names every
// environment and has no default, which lets a compiler warn when a new one is added.
const std::string& SignInBases::of(environment::Environment environment) const {
    switch (environment) {
        case environment::Environment::production:
            return production;
        case environment::Environment::auth2:
            return auth2;
        case environment::Environment::auth3:
            return auth3;
        case environment::Environment::stage:
        case environment::Environment::local:
        case environment::Environment::test:
            break;
    }
    return staging;
}

// Unlike sign-in, auth2 and auth3 have no web app origins of their own and share staging's, while
// local has its own.
const std::string& WebAppOrigins::of(environment::Environment environment) const {
    switch (environment) {
        case environment::Environment::production:
            return production;
        case environment::Environment::local:
            return local;
        case environment::Environment::stage:
        case environment::Environment::auth2:
        case environment::Environment::auth3:
        case environment::Environment::test:
            break;
    }
    return staging;
}

ServiceEndpoints ServiceEndpoints::deployment() {
    ServiceEndpoints endpoints;
    endpoints.logServiceUS = "https://" + std::string(config::kLogServiceHostUS) + kLogServicePath;
    endpoints.logServiceEU = "https://" + std::string(config::kLogServiceHostEU) + kLogServicePath;
    // These lists are filled by position, so their order must follow the fields of each struct.
    // Swapping two entries would still compile and send an environment to the wrong host.
    endpoints.serviceApi = {"https://" + std::string(config::kServiceApiHostProduction),
                            "https://" + std::string(config::kServiceApiHostStaging),
                            "https://" + std::string(config::kServiceApiHostTest)};
    endpoints.web = {"https://" + std::string(config::kServiceWebHostProduction),
                     "https://" + std::string(config::kServiceDownloadHostStaging),
                     "https://" + std::string(config::kServiceAssetHostProduction)};
    // The trailing slash belongs here because endpoint paths are appended directly; the origins
    // around it go without.
    endpoints.signIn = {"https://" + std::string(config::kSignInHostProduction) + "/",
                        "https://" + std::string(config::kSignInHostStaging) + "/",
                        "https://" + std::string(config::kSignInHostAuth2) + "/",
                        "https://" + std::string(config::kSignInHostAuth3) + "/"};
    const std::string localDomain(config::kLocalDevelopmentDomain);
    endpoints.sidebar = {"https://" + std::string(config::kSidebarHostProduction),
                         "https://" + std::string(config::kSidebarHostStaging),
                         "https://sidebar." + localDomain + ":3000"};
    endpoints.wall = {"https://" + std::string(config::kWallHostProduction),
                      "https://" + std::string(config::kWallHostStaging),
                      "https://wall." + localDomain + ":4442"};
    endpoints.publicSite = "https://" + std::string(config::kPublicWebHost);
    endpoints.addinCrashReportDsn = std::string(config::kAddinCrashReportDsn);
    endpoints.appCrashReportDsn = std::string(config::kAppCrashReportDsn);
    // Trust is left at its default: no extra authority is added for the deployment's servers.
    return endpoints;
}

// All hosts collapse to one, so the environment does not change the addresses here. It matters
// only for trust; the API path still varies later, in serviceApiBaseUrl().
ServiceEndpoints ServiceEndpoints::standIn(environment::Environment environment, const std::string& baseUrl,
                                           const std::string& testAuthorityPem) {
    ServiceEndpoints endpoints;
    endpoints.logServiceUS = baseUrl + kLogServicePath;
    endpoints.logServiceEU = baseUrl + kLogServicePath;
    endpoints.serviceApi = {baseUrl, baseUrl, baseUrl};
    endpoints.web = {baseUrl, baseUrl, baseUrl};
    endpoints.signIn = {baseUrl + "/", baseUrl + "/", baseUrl + "/", baseUrl + "/"};
    endpoints.sidebar = {baseUrl, baseUrl, baseUrl};
    endpoints.wall = {baseUrl, baseUrl, baseUrl};
    endpoints.publicSite = baseUrl;
    endpoints.addinCrashReportDsn = dsnAt(config::kAddinCrashReportDsn, baseUrl);
    endpoints.appCrashReportDsn = dsnAt(config::kAppCrashReportDsn, baseUrl);
    endpoints.trust = trustFor(environment, testAuthorityPem);
    return endpoints;
}

std::optional<ServiceEndpoints> ServiceEndpoints::forProcess(environment::Environment environment) {
    const char* baseUrl = std::getenv("TAVIT_SERVICE_URL");
    // An empty variable counts as unset.
    if (baseUrl == nullptr || *baseUrl == '\0') {
        return deployment();
    }
    std::string authority;
    if (const char* file = std::getenv("TAVIT_SERVICE_CA_FILE"); file != nullptr && *file != '\0') {
        std::ifstream in(file, std::ios::binary);
        if (!in.is_open()) {
            return std::nullopt;
        }
        std::ostringstream content;
        content << in.rdbuf();
        authority = content.str();
    }
    return standIn(environment, baseUrl, authority);
}

// The cluster always comes between host and path. For "eu1", test gives its own host with
// "/eu1/api/development/"; auth2 and auth3 share the staging host and differ only by path,
// "/eu1/development2/" and "/eu1/development3/".
std::string serviceApiBaseUrl(environment::Environment environment, const ServiceApiHosts& hosts,
                              const std::string& clusterId) {
    using environment::Environment;
    switch (environment) {
        case Environment::production:
            return hosts.production + "/" + clusterId + "/api/v0.5/";
        case Environment::auth2:
            return hosts.staging + "/" + clusterId + "/development2/";
        case Environment::auth3:
            return hosts.staging + "/" + clusterId + "/development3/";
        case Environment::test:
            return hosts.test + "/" + clusterId + "/api/development/";
        case Environment::stage:
        case Environment::local:
            break;
    }
    // Stage and local end here, with the same path as test but on the staging host.
    return hosts.staging + "/" + clusterId + "/api/development/";
}

platform::http::TlsTrust trustFor(environment::Environment environment, const std::string& testAuthorityPem) {
    platform::http::TlsTrust trust;
    // Keep this check here: forProcess() and standIn() pass the authority on for every environment
    // and rely on it being dropped for production.
    if (environment != environment::Environment::production) {
        trust.extra_anchors_pem = testAuthorityPem;
    }
    return trust;
}

}  // namespace tavit::common::endpoints
