// The run record of one load of the library: environment, branch overrides, instance id, build and log
// level, read once by the library's entry points and handed to logging, crash reporting and the add-in
// controller.
#pragma once

#include <optional>
#include <string>

#include "tavit/addin/config/GitBranches.h"
#include "tavit/common/environment/AddinBuildInfo.h"
#include "tavit/common/environment/Environment.h"
#include "tavit/common/environment/SettingsKey.h"
#include "tavit/common/logmeta/LogLevel.h"
#include "tavit/settings/UserDefaults.h"

namespace tavit::addin::config {

inline constexpr const char* kSidebarBranchKey = "TavitSidebarBranch";
inline constexpr const char* kWallBranchKey = "TavitWallBranch";

struct AddinInitializer {
    common::environment::Environment envConfig;
    std::optional<GitBranches> branches;
    std::string instanceId;
    common::environment::AddinBuildInfo buildInfo;
    common::logmeta::LogLevel logLevel;

    // Builds a new record from the given keys; the branch keys are read from `defaults` and only in stage.
    static AddinInitializer make(
        const common::environment::SettingsKey<common::environment::Environment>& environment,
        const common::environment::SettingsKey<common::logmeta::LogLevel>& logLevel,
        const platform::settings::UserDefaults& defaults);
};

// A new random UUID in its canonical 36-character form, lower case.
std::string makeInstanceId();

}  // namespace tavit::addin::config
