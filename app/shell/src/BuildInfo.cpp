/*
 * Reads the build's version, code identity and git details from the app bundle, or takes them
 * ready-made, and joins the version parts into one text.
 */
#include "tavit/app/shell/BuildInfo.h"

#include <utility>

namespace tavit::app::shell {

namespace {

std::string requiredText(const common::environment::Bundle& bundle, const std::string& key) {
    std::optional<std::string> value = bundle.stringValue(key);
    if (!value) {
        throw MissingBuildInfoKey(key);
    }
    return std::move(*value);
}

}  // namespace

// A missing build number becomes 0, whereas any of the four texts missing throws
// MissingBuildInfoKey and leaves no object.
BuildInfo::BuildInfo(const common::environment::Bundle& bundle)
    : projectVersion(bundle.intValue("CFBundleVersion").value_or(0)),
      marketingVersion(requiredText(bundle, "CFBundleShortVersionString")),
      addinCodeIdentity(requiredText(bundle, "TAVIT_ADDIN_CODE_IDENTITY")),
      gitBranchName(requiredText(bundle, "GIT_BRANCH_NAME")),
      gitCommitHash(requiredText(bundle, "GIT_COMMIT_HASH")) {}

BuildInfo::BuildInfo(std::int64_t projectVersion, std::string marketingVersion, std::string addinCodeIdentity,
                     std::string gitBranchName, std::string gitCommitHash)
    : projectVersion(projectVersion),
      marketingVersion(std::move(marketingVersion)),
      addinCodeIdentity(std::move(addinCodeIdentity)),
      gitBranchName(std::move(gitBranchName)),
      gitCommitHash(std::move(gitCommitHash)) {}

// Marketing version "1.4" and project version 27 give "1.4.27", the form AppDelegate compares with
// the add-in's version.
std::string BuildInfo::appVersion() const {
    return marketingVersion + "." + std::to_string(projectVersion);
}

}  // namespace tavit::app::shell
