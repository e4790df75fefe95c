/*
 * Gathers the build's configuration constants into one record shared by the whole process, and
 * derives the user-agent text from that record.
 */
#include "tavit/common/environment/AddinBuildInfo.h"

#include "tavit/config/BuildRevision.h"
#include "tavit/config/Deployment.h"

namespace tavit::common::environment {

const AddinBuildInfo& AddinBuildInfo::current() {
    // Built once, on the first call, even when threads race for it. Any distribution other than
    // "debug" counts as release.
    static const AddinBuildInfo info{
        .projectVersion = config::kAddinProjectVersion,
        .marketingVersion = std::string(config::kAddinMarketingVersion),
        .addinCodeIdentity = std::string(config::kAddinCodeIdentity),
        .gitCommitHash = std::string(config::kGitCommitHash),
        .gitBranchName = std::string(config::kAddinGitBranchName),
        .distributionName = std::string(config::kAddinDistributionName),
        .distribution =
            config::kAddinDistribution == "debug" ? BuildConfiguration::debug : BuildConfiguration::release,
    };
    return info;
}

std::string AddinBuildInfo::userAgent() const {
    // Marketing version "1.2" with project version 34 gives "TavitPowerpointAddinMac/1.2.34".
    return "TavitPowerpointAddinMac/" + marketingVersion + "." + std::to_string(projectVersion);
}

}  // namespace tavit::common::environment
