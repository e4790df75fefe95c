// The identity of this build of the add-in library, compiled into both deliverables.
#pragma once

#include <cstdint>
#include <string>

namespace tavit::common::environment {

enum class BuildConfiguration { debug, release };

struct AddinBuildInfo {
    std::int64_t projectVersion;
    std::string marketingVersion;
    std::string addinCodeIdentity;
    std::string gitCommitHash;
    std::string gitBranchName;
    std::string distributionName;
    BuildConfiguration distribution;

    // The constants of this build (config/deployment.cmake). The library has no Info.plist of its own
    // here, so they are never read from a file.
    static const AddinBuildInfo& current();

    // "TavitPowerpointAddinMac/" + marketing version + "." + project version.
    std::string userAgent() const;
};

}  // namespace tavit::common::environment
