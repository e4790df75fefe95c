/*
 * Derives the add-in's request headers and two service addresses from the build, the instance id
 * and the environment. Production has its own hosts, and any other environment is served by the
 * staging ones.
 */
#include "tavit/addin/core/AddinServiceEndpoints.h"

namespace tavit::addin::core {

using common::environment::Environment;

std::map<std::string, std::string> tavitHttpHeaders(const common::environment::AddinBuildInfo& buildInfo,
                                                    const std::string& instanceId) {
    return {{kTavitAppVersionHeader, buildInfo.userAgent()}, {kClientIdHeader, instanceId}};
}

std::string addinServiceUrl(Environment environment, const common::endpoints::ServiceEndpoints& endpoints) {
    const std::string& host = environment == Environment::production ? endpoints.serviceApi.production
                                                                     : endpoints.serviceApi.staging;
    // The host is joined as it stands, so it must carry no trailing slash.
    return host + "/global/api/powerpoint-addin/v3/generate";
}

// The two environments differ in path as well as host: only the staging one has the "updates"
// folder.
std::string appcastUrl(Environment environment, const common::endpoints::ServiceEndpoints& endpoints) {
    if (environment == Environment::production)
        return endpoints.web.productionWeb + "/tavit-for-mac/appcast.xml";
    return endpoints.web.stagingDownload + "/tavit-for-mac/updates/appcast.xml";
}

}  // namespace tavit::addin::core
