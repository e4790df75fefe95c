// The service headers of the add-in's requests and the update endpoints of each environment. Hosts come
// from the endpoints value of the process (the deployment's or the stand-in's); the paths are fixed.
#pragma once

#include <map>
#include <string>

#include "tavit/common/endpoints/ServiceEndpoints.h"
#include "tavit/common/environment/AddinBuildInfo.h"
#include "tavit/common/environment/Environment.h"

namespace tavit::addin::core {

inline constexpr const char* kTavitAppVersionHeader = "x-tavitapp-version";
inline constexpr const char* kClientIdHeader = "x-client-id";

// Exactly two: "x-tavitapp-version" (the build's user-agent token) and "x-client-id" (the instance id).
std::map<std::string, std::string> tavitHttpHeaders(const common::environment::AddinBuildInfo& buildInfo,
                                                    const std::string& instanceId);

// The stager's per-user package request: the production API host in production, the staging one in
// every other environment.
std::string addinServiceUrl(common::environment::Environment environment,
                            const common::endpoints::ServiceEndpoints& endpoints);
// The updater's appcast feed: the production web host in production, the staging download host
// elsewhere.
std::string appcastUrl(common::environment::Environment environment,
                       const common::endpoints::ServiceEndpoints& endpoints);

inline constexpr const char* kInteractionImagePathPrefix =
    "/integrations/images/placeholder-slide/interaction-types/";

}  // namespace tavit::addin::core
