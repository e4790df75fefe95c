// What the app knows about its own build, read once at start from its bundle's Info.plist and handed by
// value to the window and to every flow.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "tavit/common/environment/Bundle.h"

namespace tavit::app::shell {

struct BuildInfo {
    std::int64_t projectVersion = 0;
    std::string marketingVersion;
    std::string addinCodeIdentity;
    std::string gitBranchName;
    std::string gitCommitHash;

    // "CFBundleVersion" (0 when missing or not a decimal number), then the four text keys. A bundle without
    // one of the text keys is a broken build: throws MissingBuildInfoKey naming the key.
    explicit BuildInfo(const common::environment::Bundle& bundle);
    BuildInfo(std::int64_t projectVersion, std::string marketingVersion, std::string addinCodeIdentity,
              std::string gitBranchName, std::string gitCommitHash);

    // "1.14.1.3967": marketing version, ".", build number.
    std::string appVersion() const;

    friend bool operator==(const BuildInfo&, const BuildInfo&) = default;
};

class MissingBuildInfoKey : public std::runtime_error {
  public:
    explicit MissingBuildInfoKey(const std::string& key)
        : std::runtime_error("The app bundle's Info.plist has no text value for \"" + key + "\"."),
          key_(key) {}
    const std::string& key() const { return key_; }

  private:
    std::string key_;
};

}  // namespace tavit::app::shell
