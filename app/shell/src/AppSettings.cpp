/*
 * Gives the shell typed access to its stored settings, asking the defaults store at each call
 * instead of caching values. The constructor registers the fallbacks first, and the environment
 * and log level go through settings from the common library, which are made anew for each read.
 * The setters pass on the store's own bool result.
 */
#include "tavit/app/shell/AppSettings.h"

#include <utility>

#include "tavit/common/environment/EnvironmentSettings.h"

namespace tavit::app::shell {

AppSettings::AppSettings(platform::settings::UserDefaults defaults) : defaults_(std::move(defaults)) {
    defaults_.register_defaults({{kSilentKey, false}, {kResumeInstallAfterFullDiskAccessKey, false}});
    // Making the keys registers their defaults.
    static_cast<void>(common::environment::makeEnvironmentSetting(defaults_));
    static_cast<void>(common::environment::makeLogLevelSetting(defaults_));
}

std::optional<std::string> AppSettings::computerId() const {
    return defaults_.get<std::string>(kComputerIdKey);
}

bool AppSettings::setComputerId(const std::string& computerId) {
    return defaults_.set(kComputerIdKey, computerId);
}

// An absent value and a text that names no run type both give no value, so an unknown name leaves
// the choice to the other rules of resolveRunType.
std::optional<RunType> AppSettings::runType() const {
    const std::optional<std::string> text = defaults_.get<std::string>(kRunTypeKey);
    return text ? runTypeFromRawValue(*text) : std::nullopt;
}

bool AppSettings::silent() const {
    return boolValue(kSilentKey);
}

bool AppSettings::resumeInstallAfterFullDiskAccess() const {
    return boolValue(kResumeInstallAfterFullDiskAccessKey);
}

bool AppSettings::setResumeInstallAfterFullDiskAccess(bool resume) {
    return defaults_.set(kResumeInstallAfterFullDiskAccessKey, resume);
}

bool AppSettings::setInstalledPowerpointAddinMarketingVersion(const std::string& version) {
    return defaults_.set(kInstalledPowerpointAddinMarketingVersionKey, version);
}

std::optional<std::string> AppSettings::installedPowerpointAddinMarketingVersion() const {
    return defaults_.get<std::string>(kInstalledPowerpointAddinMarketingVersionKey);
}

common::environment::Environment AppSettings::environment() const {
    return common::environment::makeEnvironmentSetting(defaults_).read();
}

common::logmeta::LogLevel AppSettings::logLevel() const {
    return common::environment::makeLogLevelSetting(defaults_).read();
}

// A key for which the store gives no bool counts as false.
bool AppSettings::boolValue(const char* key) const {
    return defaults_.get<bool>(key).value_or(false);
}

}  // namespace tavit::app::shell
