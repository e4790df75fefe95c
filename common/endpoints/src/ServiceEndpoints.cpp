#include "tavit/common/endpoints/ServiceEndpoints.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tavit/config/Deployment.h"

namespace tavit::common::endpoints {

namespace {

constexpr const char* kLogServicePath = "/log/v1";

}  // namespace

ServiceEndpoints ServiceEndpoints::deployment() {
    ServiceEndpoints endpoints;
    endpoints.logServiceUS = "https://" + std::string(config::kLogServiceHostUS) + kLogServicePath;
    endpoints.logServiceEU = "https://" + std::string(config::kLogServiceHostEU) + kLogServicePath;
    endpoints.serviceApi = {"https://" + std::string(config::kServiceApiHostProduction),
                            "https://" + std::string(config::kServiceApiHostStaging),
                            "https://" + std::string(config::kServiceApiHostTest)};
    return endpoints;
}

ServiceEndpoints ServiceEndpoints::standIn(environment::Environment environment, const std::string& baseUrl,
                                           const std::string& testAuthorityPem) {
    ServiceEndpoints endpoints;
    endpoints.logServiceUS = baseUrl + kLogServicePath;
    endpoints.logServiceEU = baseUrl + kLogServicePath;
    endpoints.serviceApi = {baseUrl, baseUrl, baseUrl};
    endpoints.trust = trustFor(environment, testAuthorityPem);
    return endpoints;
}

std::optional<ServiceEndpoints> ServiceEndpoints::forProcess(environment::Environment environment) {
    const char* baseUrl = std::getenv("TAVIT_SERVICE_URL");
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

platform::http::TlsTrust trustFor(environment::Environment environment, const std::string& testAuthorityPem) {
    platform::http::TlsTrust trust;
    if (environment != environment::Environment::production) {
        trust.extra_anchors_pem = testAuthorityPem;
    }
    return trust;
}

}  // namespace tavit::common::endpoints
