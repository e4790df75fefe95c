// The settings keys "TavitEnvironment" and "TavitLogLevel" in the process's standard user defaults.
#pragma once

#include "tavit/common/environment/Environment.h"
#include "tavit/common/environment/SettingsKey.h"
#include "tavit/common/logmeta/LogLevel.h"

namespace tavit::common::environment {

inline constexpr const char* kEnvironmentKey = "TavitEnvironment";
inline constexpr const char* kLogLevelKey = "TavitLogLevel";

// Keys over a given store; default production and debug.
SettingsKey<Environment> makeEnvironmentSetting(platform::settings::UserDefaults defaults);
SettingsKey<logmeta::LogLevel> makeLogLevelSetting(platform::settings::UserDefaults defaults);

// The process-wide keys over the standard user defaults, made (and registered) once on first use.
const SettingsKey<Environment>& environmentSetting();
const SettingsKey<logmeta::LogLevel>& logLevelSetting();

}  // namespace tavit::common::environment
