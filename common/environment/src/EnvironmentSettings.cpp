/*
 * Binds the two settings keys to their defaults and to the text conversions that SettingsKey
 * stores and reads by. The make functions work over a store the caller passes; the accessors keep
 * one key each over the standard defaults.
 */
#include "tavit/common/environment/EnvironmentSettings.h"

namespace tavit::common::environment {

namespace {

std::string_view printEnvironment(Environment value) {
    return rawValue(value);
}
std::string_view printLogLevel(logmeta::LogLevel value) {
    return logmeta::rawValue(value);
}

}  // namespace

// Constructing the key registers "production" as text in the given store, so printer and parser
// must stay inverses of each other.
SettingsKey<Environment> makeEnvironmentSetting(platform::settings::UserDefaults defaults) {
    return SettingsKey<Environment>(kEnvironmentKey, std::move(defaults), Environment::production,
                                    environmentFromRawValue, printEnvironment);
}

SettingsKey<logmeta::LogLevel> makeLogLevelSetting(platform::settings::UserDefaults defaults) {
    return SettingsKey<logmeta::LogLevel>(kLogLevelKey, std::move(defaults), logmeta::LogLevel::debug,
                                          logmeta::logLevelFromRawValue, printLogLevel);
}

const SettingsKey<Environment>& environmentSetting() {
    // The default is registered only when this first runs; later calls return the same key.
    static const SettingsKey<Environment> key =
        makeEnvironmentSetting(platform::settings::UserDefaults::standard());
    return key;
}

const SettingsKey<logmeta::LogLevel>& logLevelSetting() {
    static const SettingsKey<logmeta::LogLevel> key =
        makeLogLevelSetting(platform::settings::UserDefaults::standard());
    return key;
}

}  // namespace tavit::common::environment
