/*
 * Checks what AddinInitializer::make reads from the user defaults: environment, log level and, in
 * one environment, the branches, along with the build info and instance id it adds. The fixture
 * owns a temporary folder, and each UserDefaults it opens names the same domain in that folder, so
 * a value stored through one object is meant to be seen by the next. Tests therefore store their
 * settings first and call make() afterwards.
 */
#include "tavit/addin/config/AddinInitializer.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "tavit/common/environment/EnvironmentSettings.h"

namespace tavit::addin::config {
namespace {

namespace fs = std::filesystem;
namespace env = common::environment;
using platform::settings::ArgumentDomain;
using platform::settings::UserDefaults;

class AddinInitializerTest : public ::testing::Test {
  protected:
    AddinInitializerTest() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "initializer-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    ~AddinInitializerTest() override { fs::remove_all(folder_); }

    UserDefaults defaults() const {
        return UserDefaults("com.tavit.test", {.folder = folder_, .arguments = ArgumentDomain{}});
    }
    AddinInitializer make() const {
        return AddinInitializer::make(env::makeEnvironmentSetting(defaults()),
                                      env::makeLogLevelSetting(defaults()), defaults());
    }

    fs::path folder_;
};

TEST_F(AddinInitializerTest, ReadsBranchesOnlyInStage) {
    struct Case {
        const char* environment;
        std::optional<std::string> sidebar;
        std::optional<std::string> wall;
        bool branchesPresent;
    };
    // The environment name is matched exactly: "Stage" gives no branches even with both keys
    // stored. In stage the branches are present even when neither key is set; both fields are then
    // empty.
    const Case cases[] = {
        {"stage", std::nullopt, std::nullopt, true},     {"stage", "feature/x", std::nullopt, true},
        {"stage", "feature/x", "feature/y", true},       {"test", "feature/x", "feature/y", false},
        {"production", "feature/x", "feature/y", false}, {"Stage", "feature/x", "feature/y", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.environment) + " " + c.sidebar.value_or("-") + " " + c.wall.value_or("-"));
        UserDefaults store = defaults();
        ASSERT_TRUE(store.set("TavitEnvironment", c.environment));
        // The rows share one store, so a key the row leaves out is removed and not just skipped.
        // In the first row nothing was stored yet, so remove must also succeed for an absent key.
        ASSERT_TRUE(c.sidebar ? store.set(kSidebarBranchKey, *c.sidebar) : store.remove(kSidebarBranchKey));
        ASSERT_TRUE(c.wall ? store.set(kWallBranchKey, *c.wall) : store.remove(kWallBranchKey));

        const AddinInitializer initializer = make();
        ASSERT_EQ(initializer.branches.has_value(), c.branchesPresent);
        if (initializer.branches) {
            EXPECT_EQ(initializer.branches->sidebar, c.sidebar);
            EXPECT_EQ(initializer.branches->wall, c.wall);
        }
    }
}

TEST_F(AddinInitializerTest, CarriesEnvironmentLevelAndBuild) {
    ASSERT_TRUE(defaults().set("TavitEnvironment", "auth2"));
    ASSERT_TRUE(defaults().set("TavitLogLevel", "error"));
    const AddinInitializer initializer = make();
    EXPECT_EQ(initializer.envConfig, env::Environment::auth2);
    EXPECT_EQ(initializer.logLevel, common::logmeta::LogLevel::error);
    EXPECT_EQ(initializer.buildInfo.userAgent(), env::AddinBuildInfo::current().userAgent());

    // With no stored environment the initializer falls back to production, and a stored "trace"
    // comes out as debug.
    ASSERT_TRUE(defaults().remove("TavitEnvironment"));
    ASSERT_TRUE(defaults().set("TavitLogLevel", "trace"));
    const AddinInitializer fallback = make();
    EXPECT_EQ(fallback.envConfig, env::Environment::production);
    EXPECT_EQ(fallback.logLevel, common::logmeta::LogLevel::debug);
}

TEST_F(AddinInitializerTest, InstanceIdIsANewLowerCaseUuidPerLoad) {
    // A random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
    // 32 hex digits and 4 hyphens make the 36 characters checked below.
    const std::regex lowerUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string first = make().instanceId;
    const std::string second = make().instanceId;
    EXPECT_EQ(first.size(), 36U);
    EXPECT_TRUE(std::regex_match(first, lowerUuid)) << first;
    EXPECT_TRUE(std::regex_match(second, lowerUuid)) << second;
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace tavit::addin::config
