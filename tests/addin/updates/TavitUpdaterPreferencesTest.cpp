/*
 * Checks how stored settings turn into updater preferences, and how those combine with account
 * flags into an update policy. read() puts JSON values into a fresh settings domain and builds the
 * preferences from it, so a key left out of the list tests its default. Booleans, intervals and
 * channel lists are checked first; the policy table then passes such preferences, with or without
 * account flags, to evaluateUpdatePolicy to show which source wins.
 */
#include "tavit/addin/updates/TavitUpdaterPreferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "UpdaterTestSupport.h"

namespace tavit::addin::updates {
namespace {

using platform::settings::Json;
using Strings = std::vector<std::string>;

class TavitUpdaterPreferencesTest : public ::testing::Test {
  protected:
    TavitUpdaterPreferences read(std::initializer_list<std::pair<const char*, Json>> stored) {
        // The counter gives each call its own domain, ending in 1, 2 and so on, so values stored
        // for one case do not leak into the next within a test.
        platform::settings::UserDefaults defaults =
            folder.defaults("com.tavit.preferences." + std::to_string(++n));
        for (const auto& [key, value] : stored)
            defaults.set(key, value);
        return TavitUpdaterPreferences(defaults);
    }
    testing::TemporaryFolder folder;
    int n = 0;
};

TEST_F(TavitUpdaterPreferencesTest, ReadsEachKeyByItsRuleAndFallsBackToItsDefault) {
    const TavitUpdaterPreferences defaults = read({});
    EXPECT_FALSE(defaults.automaticChecksEnabled);
    EXPECT_EQ(defaults.sparkleUpdateChannels, Strings{});
    EXPECT_FALSE(defaults.automaticallyUpdate);
    EXPECT_EQ(defaults.postponeUpdateInterval, 86400);
    EXPECT_EQ(defaults.scheduledCheckInterval, 86400);
    // Both overrides are optionals: this checks that no value is present, which differs from a
    // stored false or an empty list.
    EXPECT_FALSE(defaults.localEnabledOverride);
    EXPECT_FALSE(defaults.localChannelOverride);

    struct BoolCase {
        Json stored;
        // Empty when the stored value cannot be read as a boolean.
        std::optional<bool> expected;
    };
    // Text is trimmed and compared without regard to case, so "\nON\t" is true, but only certain
    // words count: "enabled" gives nothing. A number is true when it is not zero; 0.5 is true, so
    // it is not cut to an integer first.
    const BoolCase bools[] = {{" Yes ", true},
                              {"\nON\t", true},
                              {"enabled", std::nullopt},
                              {2, true},
                              {0, false},
                              {0.5, true},
                              {true, true},
                              {false, false},
                              {"off", false},
                              {"maybe", std::nullopt},
                              {Json::array(), std::nullopt}};
    for (const BoolCase& c : bools) {
        // The same value goes under both keys because they treat an unreadable one differently:
        // the plain setting becomes false, while the override stays empty and leaves the decision
        // to the account.
        const TavitUpdaterPreferences p =
            read({{kEnableAutomaticChecksKey, c.stored}, {kLocalEnabledOverrideKey, c.stored}});
        EXPECT_EQ(p.automaticChecksEnabled, c.expected.value_or(false)) << c.stored.dump();
        EXPECT_EQ(p.localEnabledOverride, c.expected) << c.stored.dump();
    }

    struct IntervalCase {
        Json stored;
        double scheduled;
        double postpone;
    };
    // The scheduled interval is raised to at least 3600, so 60, 0 and -5 all give 3600 while
    // 3600.5 stays. The postpone interval has no such floor: 60 stays 60, but 0 and -5 are not
    // positive and fall back to 86400. Text and booleans are not taken as numbers, so "7200" and
    // true give 86400 for both.
    const IntervalCase intervals[] = {
        {60, 3600, 60},       {7200.5, 7200.5, 7200.5}, {"7200", 86400, 86400},
        {0, 3600, 86400},     {-5, 3600, 86400},        {600, 3600, 600},
        {true, 86400, 86400}, {3600, 3600, 3600},       {3600.5, 3600.5, 3600.5},
    };
    for (const IntervalCase& c : intervals) {
        const TavitUpdaterPreferences p =
            read({{kScheduledCheckIntervalKey, c.stored}, {kPostponeUpdateIntervalKey, c.stored}});
        EXPECT_EQ(p.scheduledCheckInterval, c.scheduled) << c.stored.dump();
        EXPECT_EQ(p.postponeUpdateInterval, c.postpone) << c.stored.dump();
    }
    // Infinity and not-a-number cannot reach the JSON file; the readers still refuse them.
    EXPECT_FALSE(
        TavitUpdaterPreferences::parsePositiveInterval(Json(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(*TavitUpdaterPreferences::parseNumber(Json(std::nan("")))));
}

TEST_F(TavitUpdaterPreferencesTest, ChannelsAreTrimmedDeduplicatedAndKeepTheirOrder) {
    // The pieces are " beta", " ", "stable" and "beta ". Trimming comes before the blank and
    // duplicate checks, so the second piece is dropped and the last one equals the first.
    EXPECT_EQ(TavitUpdaterPreferences::parseChannels(" beta, ,stable,beta "), (Strings{"beta", "stable"}));
    EXPECT_EQ(TavitUpdaterPreferences::parseChannels(""), Strings{});
    // Names that differ only in case are separate channels.
    EXPECT_EQ(TavitUpdaterPreferences::parseChannels(",,Beta,beta"), (Strings{"Beta", "beta"}));

    const TavitUpdaterPreferences p =
        read({{kUpdateChannelKey, "beta,stable"}, {kLocalChannelOverrideKey, ""}});
    EXPECT_EQ(p.sparkleUpdateChannels, (Strings{"beta", "stable"}));
    EXPECT_EQ(p.localChannelOverride, Strings{}) << "present though empty";
    EXPECT_EQ(read({{kUpdateChannelKey, 5}}).sparkleUpdateChannels, Strings{"5"}) << "a number as its text";
    EXPECT_EQ(read({{kLocalChannelOverrideKey, true}}).localChannelOverride, Strings{})
        << "any other value reads as empty text";
}

// A local enabled override decides when it has a value; otherwise a boolean account flag does, and
// without one updates are disabled. Channels come from the first source present: the local
// override, the channel preference, then the account's text flag. With none of them the policy is
// enabled with an empty list.
TEST_F(TavitUpdaterPreferencesTest, ThePolicyTable) {
    const std::string reason = "update feature is not enabled for the current account or local override";
    const AccountFeatureFlags accountOn{{kAutoUpdateFeatureFlag, true},
                                        {kUpdateChannelFeatureFlag, "alpha, beta"}};
    struct Case {
        const char* name;
        // The lists are written inside the initializer of cases, which keeps their backing arrays
        // alive as long as cases. A Case assigned from a temporary list would point to a dead
        // array.
        std::initializer_list<std::pair<const char*, Json>> stored;
        // No value means the flags have not loaded, as opposed to a loaded but empty set. Both
        // disable updates unless the local override turns them on.
        std::optional<AccountFeatureFlags> flags;
        AddinUpdatePolicy expected;
    };
    const Case cases[] = {
        {"flags not loaded", {}, std::nullopt, AddinUpdatePolicy::disabled(reason)},
        {"flags not loaded, local on",
         {{kLocalEnabledOverrideKey, "yes"}},
         std::nullopt,
         AddinUpdatePolicy::enabled({})},
        {"flags not loaded, local off",
         {{kLocalEnabledOverrideKey, false}},
         std::nullopt,
         AddinUpdatePolicy::disabled(reason)},
        {"flags loaded but empty", {}, AccountFeatureFlags{}, AddinUpdatePolicy::disabled(reason)},
        {"local off beats account on",
         {{kLocalEnabledOverrideKey, "off"}},
         accountOn,
         AddinUpdatePolicy::disabled(reason)},
        {"local maybe leaves it to the account",
         {{kLocalEnabledOverrideKey, "maybe"}},
         accountOn,
         AddinUpdatePolicy::enabled({"alpha", "beta"})},
        {"local on beats account off",
         {{kLocalEnabledOverrideKey, 1}},
         AccountFeatureFlags{{kAutoUpdateFeatureFlag, false}},
         AddinUpdatePolicy::enabled({})},
        {"a text account flag counts as missing",
         {},
         AccountFeatureFlags{{kAutoUpdateFeatureFlag, "true"}},
         AddinUpdatePolicy::disabled(reason)},
        {"an empty local channel list wins",
         {{kUpdateChannelKey, "beta"}, {kLocalChannelOverrideKey, ""}},
         accountOn,
         AddinUpdatePolicy::enabled({})},
        {"preference channels beat the flag",
         {{kUpdateChannelKey, "beta"}},
         accountOn,
         AddinUpdatePolicy::enabled({"beta"})},
        {"a channel flag of another type is none",
         {},
         AccountFeatureFlags{{kAutoUpdateFeatureFlag, true}, {kUpdateChannelFeatureFlag, std::int64_t{3}}},
         AddinUpdatePolicy::enabled({})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluateUpdatePolicy(read(c.stored), c.flags), c.expected) << c.name;
}

}  // namespace
}  // namespace tavit::addin::updates
