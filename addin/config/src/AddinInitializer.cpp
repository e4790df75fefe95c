/*
 * Gathers the stored settings, a fresh id and the build information into one record held by value,
 * so a setting changed later does not alter a record already made.
 */
#include "tavit/addin/config/AddinInitializer.h"

#include "tavit/common/environment/EnvironmentSettings.h"
#include "tavit/system/Uuid.h"

namespace tavit::addin::config {

namespace env = common::environment;

std::string makeInstanceId() {
    return platform::system::RandomUuidText();
}

AddinInitializer AddinInitializer::make(const env::SettingsKey<env::Environment>& environment,
                                        const env::SettingsKey<common::logmeta::LogLevel>& logLevel,
                                        const platform::settings::UserDefaults& defaults) {
    const env::Environment envConfig = environment.read();
    // Every call draws a new id, so callers that must share one id have to share the record.
    std::string instanceId = makeInstanceId();
    const env::AddinBuildInfo& buildInfo = env::AddinBuildInfo::current();
    const common::logmeta::LogLevel level = logLevel.read();
    std::optional<GitBranches> branches;
    // In stage the outer optional is set whatever the two reads give, so readers must still test
    // `sidebar` and `wall` separately.
    if (envConfig == env::Environment::stage) {
        branches = GitBranches{.sidebar = defaults.get<std::string>(kSidebarBranchKey),
                               .wall = defaults.get<std::string>(kWallBranchKey)};
    }
    // `buildInfo` is copied here, while `branches` and `instanceId` are moved from.
    return AddinInitializer{.envConfig = envConfig,
                            .branches = std::move(branches),
                            .instanceId = std::move(instanceId),
                            .buildInfo = buildInfo,
                            .logLevel = level};
}

}  // namespace tavit::addin::config
