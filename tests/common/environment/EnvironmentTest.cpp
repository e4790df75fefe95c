/*
 * Checks how the environment and log level are parsed, stored and read back, and what identity the
 * build reports. The settings tests write raw values through a UserDefaults in a temporary folder
 * and read them through setting objects, which replace text they cannot parse with a default.
 * Making a setting also registers its default, so the order of making, checking and writing
 * matters there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "tavit/common/environment/AddinBuildInfo.h"
#include "tavit/common/environment/EnvironmentSettings.h"

namespace tavit::common::environment {
namespace {

namespace fs = std::filesystem;
using platform::settings::ArgumentDomain;
using platform::settings::UserDefaults;

// Owns a unique directory for one test or table row. The destructor deletes it with its contents,
// so it has to outlive the use of a UserDefaults made from it.
class SettingsFolder {
  public:
    SettingsFolder() {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "environment-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~SettingsFolder() { fs::remove_all(path_); }
    UserDefaults defaults() const {
        return UserDefaults("com.tavit.test", {.folder = path_, .arguments = ArgumentDomain{}});
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

TEST(Environment, ParsesOnlyExactRawValues) {
    // Matching is exact: a different case or a leading space gives nullopt.
    const std::pair<const char*, std::optional<Environment>> cases[] = {
        {"production", Environment::production},
        {"stage", Environment::stage},
        {"auth2", Environment::auth2},
        {"auth3", Environment::auth3},
        {"local", Environment::local},
        {"test", Environment::test},
        {"Stage", std::nullopt},
        {"PRODUCTION", std::nullopt},
        {"", std::nullopt},
        {" stage", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(environmentFromRawValue(text), expected);
        // Rows that must not parse have no value to turn back into text, and dereferencing them
        // would be undefined.
        if (expected) {
            EXPECT_EQ(rawValue(*expected), text);
        }
    }
}

TEST(EnvironmentSettings, ReadStoredRawValuesAndFallBackToTheirDefaults) {
    struct Case {
        const char* name;
        std::optional<platform::settings::Json> stored;
        Environment environment;
        logmeta::LogLevel level;
    };
    // The stored value goes under both keys, so a row tests two settings at once: "warning" is a
    // log level but no environment and gives production with warning, while "stage" gives stage
    // with debug.
    const Case cases[] = {
        {"unset", std::nullopt, Environment::production, logmeta::LogLevel::debug},
        {"stage", "stage", Environment::stage, logmeta::LogLevel::debug},
        {"other case", "Stage", Environment::production, logmeta::LogLevel::debug},
        {"garbage", "garbage", Environment::production, logmeta::LogLevel::debug},
        {"not text", 3, Environment::production, logmeta::LogLevel::debug},
        {"warning", "warning", Environment::production, logmeta::LogLevel::warning},
        {"Warning", "Warning", Environment::production, logmeta::LogLevel::debug},
        {"local", "local", Environment::local, logmeta::LogLevel::debug},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per row keeps a value stored by one row out of the next.
        SettingsFolder folder;
        UserDefaults defaults = folder.defaults();
        if (c.stored) {
            ASSERT_TRUE(defaults.set(kEnvironmentKey, *c.stored));
            ASSERT_TRUE(defaults.set(kLogLevelKey, *c.stored));
        }
        EXPECT_EQ(makeEnvironmentSetting(defaults).read(), c.environment);
        EXPECT_EQ(makeLogLevelSetting(defaults).read(), c.level);
    }
}

TEST(EnvironmentSettings, RegisterTheirDefaultsWithoutWritingThem) {
    SettingsFolder folder;
    UserDefaults defaults = folder.defaults();
    const auto environment = makeEnvironmentSetting(defaults);
    const auto level = makeLogLevelSetting(defaults);
    EXPECT_EQ(defaults.get<std::string>("TavitEnvironment"), "production");
    EXPECT_EQ(defaults.get<std::string>("TavitLogLevel"), "debug");
    // Checked before the first set, so that it speaks for registration alone.
    EXPECT_FALSE(fs::exists(defaults.file_path()));

    // A registered default never hides what the user has set.
    ASSERT_TRUE(defaults.set("TavitEnvironment", "auth3"));
    // This setting was made before the write, so read() has to look the value up when called. The
    // next line registers the default again, over a stored value.
    EXPECT_EQ(environment.read(), Environment::auth3);
    EXPECT_EQ(makeEnvironmentSetting(defaults).read(), Environment::auth3);
}

TEST(AddinBuildInfo, CarriesTheBuildIdentity) {
    const AddinBuildInfo& info = AddinBuildInfo::current();
    EXPECT_EQ(info.userAgent(),
              "TavitPowerpointAddinMac/" + info.marketingVersion + "." + std::to_string(info.projectVersion));
    EXPECT_TRUE(std::regex_match(info.marketingVersion, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    EXPECT_TRUE(std::regex_match(info.addinCodeIdentity, std::regex("[0-9a-f]{64}")));
    // The checkout's revision, or a plain "unknown" for a tree built outside one (the app's program-level
    // tests compare it with the checkout).
    EXPECT_TRUE(std::regex_match(info.gitCommitHash, std::regex("[0-9a-f]{40}|unknown")))
        << info.gitCommitHash;
    // Compares addresses: both calls have to return the same object, not equal copies.
    EXPECT_EQ(&AddinBuildInfo::current(), &info);
}

TEST(AddinBuildInfo, UserAgentJoinsMarketingAndProjectVersion) {
    // The project version becomes a fourth number: "1.14.1" and 3967 give "1.14.1.3967".
    const AddinBuildInfo info{.projectVersion = 3967,
                              .marketingVersion = "1.14.1",
                              .addinCodeIdentity = "",
                              .gitCommitHash = "",
                              .gitBranchName = "release/v1.14.1",
                              .distributionName = "release",
                              .distribution = BuildConfiguration::release};
    EXPECT_EQ(info.userAgent(), "TavitPowerpointAddinMac/1.14.1.3967");
}

}  // namespace
}  // namespace tavit::common::environment
