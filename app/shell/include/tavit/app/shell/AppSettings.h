// The app's own settings, in its user-defaults domain: each key once, with its type and default. Any of
// them can be given for one run on the command line as "-Key value" (the store's argument domain).
#pragma once

#include <optional>
#include <string>

#include "tavit/app/shell/RunType.h"
#include "tavit/common/environment/Environment.h"
#include "tavit/common/logmeta/LogLevel.h"
#include "tavit/settings/UserDefaults.h"

namespace tavit::app::shell {

inline constexpr const char* kComputerIdKey = "ComputerId";
inline constexpr const char* kRunTypeKey = "RunType";
inline constexpr const char* kSilentKey = "Silent";
inline constexpr const char* kResumeInstallAfterFullDiskAccessKey = "ResumeInstallAfterFullDiskAccess";
inline constexpr const char* kInstalledPowerpointAddinMarketingVersionKey =
    "InstalledPowerpointAddinMarketingVersion";

// The app's settings domain, which is its bundle identifier.
inline constexpr const char* kAppSettingsDomain = "com.tavit.tfm";

class AppSettings {
  public:
    // Registers the Boolean defaults (false) and those of "TavitEnvironment" and "TavitLogLevel".
    explicit AppSettings(platform::settings::UserDefaults defaults);

    const platform::settings::UserDefaults& defaults() const { return defaults_; }

    // A text value, even an empty one; nullopt when absent or not text.
    std::optional<std::string> computerId() const;
    bool setComputerId(const std::string& computerId);
    // Nullopt also when the value names no run type.
    std::optional<RunType> runType() const;
    bool silent() const;
    bool resumeInstallAfterFullDiskAccess() const;
    bool setResumeInstallAfterFullDiskAccess(bool resume);
    std::optional<std::string> installedPowerpointAddinMarketingVersion() const;
    bool setInstalledPowerpointAddinMarketingVersion(const std::string& version);

    // production and debug unless set.
    common::environment::Environment environment() const;
    common::logmeta::LogLevel logLevel() const;

  private:
    bool boolValue(const char* key) const;

    platform::settings::UserDefaults defaults_;
};

}  // namespace tavit::app::shell
