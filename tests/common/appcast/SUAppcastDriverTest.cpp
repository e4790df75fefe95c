#include "tavit/common/appcast/SUAppcastDriver.h"

#include <gtest/gtest.h>

#include "tavit/system/Clocks.h"

namespace tavit::common::appcast {
namespace {

using namespace std::chrono_literals;
using platform::system::OperatingSystemVersion;

const auto kDriverFeed = platform::url::Url::parse("https://example.com/appcast.xml");
const SUStandardVersionComparator kComparator;

SPUAppcastItemStateResolver driverResolver(const std::string& host, HostKind kind = HostKind::intel) {
    return SPUAppcastItemStateResolver(
        host, std::make_shared<SUStandardVersionComparator>(), SUStandardVersionComparator(),
        std::make_shared<FixedHostSystem>(OperatingSystemVersion{14, 5, 0}, kind));
}

// An item of version `version` (its title says what it is), with the extra entries given.
SUAppcastItem item(const std::string& version, ItemDictionary extra = {}, StringMap enclosure = {},
                   const std::string& host = "1.0") {
    enclosure.try_emplace("url", "https://h/Tavit_" + version + ".zip");
    extra.insert_or_assign("sparkle:version", version);
    extra.insert_or_assign("enclosure", enclosure);
    return SUAppcastItem::fromDictionary(extra, kDriverFeed, driverResolver(host), std::nullopt).value();
}

std::vector<std::string> versions(const SUAppcast& appcast) {
    std::vector<std::string> out;
    for (const auto& i : appcast.items()) {
        out.push_back(i.versionString());
    }
    return out;
}

TEST(SUAppcastDriverTest, FilterForPlatformDeltasUpdateVersionAndChannels) {
    const SUAppcast appcast(
        {item("1"), item("2", {}, {{"sparkle:os", "windows"}}), item("3", {}, {{"sparkle:os", "macos"}}),
         item("4", {}, {{"sparkle:deltaFrom", "3"}}), item("5", {{"sparkle:minimumUpdateVersion", "1.1"}}),
         item("6", {{"sparkle:channel", "beta"}}), item("7", {{"sparkle:channel", "release"}})},
        SPUAppcastSigningValidationStatus::succeeded);
    struct Row {
        std::vector<std::string> allowed;
        std::vector<std::string> kept;
    };
    const Row rows[] = {
        {{}, {"1", "3"}},
        {{"release"}, {"1", "3", "7"}},
        {{"beta", "release"}, {"1", "3", "6", "7"}},
        {{"Beta"}, {"1", "3"}},
    };
    for (const Row& row : rows) {
        const auto filtered = SUAppcastDriver::filterAppcast(appcast, row.allowed);
        EXPECT_EQ(versions(filtered), row.kept);
        EXPECT_EQ(filtered.signingValidationStatus(), SPUAppcastSigningValidationStatus::succeeded);
    }
}

TEST(SUAppcastDriverTest, FilterForSystemHardwareAndMajorUpgrades) {
    const SUAppcast appcast({item("1"), item("2", {{"sparkle:minimumSystemVersion", "15.0"}}),
                             item("3", {{"sparkle:maximumSystemVersion", "14.4"}}),
                             item("4", {{"sparkle:hardwareRequirements", "arm64"}}),
                             item("5", {{"sparkle:minimumAutoupdateVersion", "2.0"}})},
                            SPUAppcastSigningValidationStatus::skipped);
    auto filter = [&](bool testOS, bool testAutoupdate) {
        return versions(SUAppcastDriver::filterSupportedAppcast(appcast, std::nullopt, std::nullopt,
                                                                std::chrono::system_clock::now(), "1.0",
                                                                kComparator, testOS, testAutoupdate));
    };
    EXPECT_EQ(filter(true, true), (std::vector<std::string>{"1"}));
    EXPECT_EQ(filter(false, true), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(filter(true, false), (std::vector<std::string>{"1", "5"}));
    EXPECT_EQ(filter(false, false), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST(SUAppcastDriverTest, PhasedRolloutByGroupOnTheClock) {
    const ItemDictionary phased{{"pubDate", "Mon, 01 Jan 2024 00:00:00 +0000"},
                                {"sparkle:phasedRolloutInterval", "86400"}};
    const auto published = std::chrono::sys_days(
        std::chrono::year_month_day(std::chrono::year(2024), std::chrono::January, std::chrono::day(1)));
    const auto normal = item("2", phased);
    ItemDictionary critical = phased;
    critical.insert_or_assign("sparkle:criticalUpdate", StringMap{});
    const auto urgent = item("3", critical);
    const auto undated = item("4", {{"sparkle:phasedRolloutInterval", "86400"}});

    platform::system::ManualClocks clocks(published + 30h);
    auto ready = [&](const SUAppcastItem& i, std::optional<std::uint64_t> group) {
        return SUAppcastDriver::itemIsReadyForPhasedRollout(i, group, clocks.system_now(), "1.0",
                                                            kComparator);
    };
    EXPECT_TRUE(ready(normal, 0));
    EXPECT_TRUE(ready(normal, 1));
    EXPECT_FALSE(ready(normal, 2));
    EXPECT_FALSE(ready(normal, 6));
    EXPECT_TRUE(ready(normal, std::nullopt));
    for (std::uint64_t group = 0; group <= 6; ++group) {
        EXPECT_TRUE(ready(urgent, group)) << group;
        EXPECT_TRUE(ready(undated, group)) << group;
    }
    const SUAppcast appcast({normal, urgent}, SPUAppcastSigningValidationStatus::skipped);
    auto filtered = [&](std::uint64_t group) {
        return versions(SUAppcastDriver::filterSupportedAppcast(
            appcast, group, std::nullopt, clocks.system_now(), "1.0", kComparator, true, true));
    };
    EXPECT_EQ(filtered(2), (std::vector<std::string>{"3"}));

    clocks.advance(18h);  // 48 hours after publication: group 2's turn
    EXPECT_TRUE(ready(normal, 2));
    EXPECT_FALSE(ready(normal, 3));
    EXPECT_EQ(filtered(2), (std::vector<std::string>{"2", "3"}));

    // A date in the future holds back even group 0.
    platform::system::ManualClocks early(published - 1s);
    EXPECT_FALSE(
        SUAppcastDriver::itemIsReadyForPhasedRollout(normal, 0, early.system_now(), "1.0", kComparator));
}

TEST(SUAppcastDriverTest, SkippedUpdates) {
    const SPUSkippedUpdate minor{"1.5", std::nullopt, std::nullopt};
    EXPECT_TRUE(SUAppcastDriver::containsSkippedUpdate(item("1.4"), minor, true, kComparator));
    EXPECT_TRUE(SUAppcastDriver::containsSkippedUpdate(item("1.5"), minor, true, kComparator));
    EXPECT_FALSE(SUAppcastDriver::containsSkippedUpdate(item("1.6"), minor, true, kComparator));
    EXPECT_FALSE(SUAppcastDriver::containsSkippedUpdate(item("1.4"), std::nullopt, false, kComparator));

    const auto major = item("2.1", {{"sparkle:minimumAutoupdateVersion", "2.0"}});
    const auto majorBelow = item("2.1", {{"sparkle:minimumAutoupdateVersion", "2.0"},
                                         {"sparkle:ignoreSkippedUpgradesBelowVersion", "2.1"}});
    const SPUSkippedUpdate skippedMajor{std::nullopt, "2.0", "2.1"};
    const SPUSkippedUpdate skippedOlderSubrelease{std::nullopt, "2.0", "2.0.5"};
    EXPECT_TRUE(SUAppcastDriver::containsSkippedUpdate(major, skippedMajor, false, kComparator));
    EXPECT_FALSE(SUAppcastDriver::containsSkippedUpdate(major, skippedMajor, true, kComparator));
    EXPECT_TRUE(SUAppcastDriver::containsSkippedUpdate(majorBelow, skippedMajor, false, kComparator));
    EXPECT_FALSE(
        SUAppcastDriver::containsSkippedUpdate(majorBelow, skippedOlderSubrelease, false, kComparator));

    // The filter works out once whether the host passes the skipped major version.
    const SUAppcast appcast({item("1.4"), item("1.6"), major}, SPUAppcastSigningValidationStatus::skipped);
    auto filtered = [&](const SPUSkippedUpdate& skipped, const std::string& host) {
        return versions(SUAppcastDriver::filterSupportedAppcast(appcast, std::nullopt, skipped,
                                                                std::chrono::system_clock::now(), host,
                                                                kComparator, false, false));
    };
    const SPUSkippedUpdate both{"1.5", "2.0", std::nullopt};
    EXPECT_EQ(filtered(both, "1.0"), (std::vector<std::string>{"1.6"}));
    EXPECT_EQ(filtered(both, "2.0"), (std::vector<std::string>{"1.6", "2.1"}));
}

TEST(SUAppcastDriverTest, BestItemIsTheFirstOfTheHighestVersion) {
    const auto a = item("1.0", {{"title", "a"}});
    const auto b = item(
        "2.0", {{"title", "b"}, {"sparkle:deltas", MapList{{{"url", "d"}, {"sparkle:deltaFrom", "1.0"}}}}});
    const auto c = item("2.0.0", {{"title", "c"}});
    const auto best = SUAppcastDriver::bestItem({a, b, c}, kComparator);
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(*best, b);
    EXPECT_EQ(SUAppcastDriver::bestItem({}, kComparator), std::nullopt);

    std::optional<SUAppcastItem> delta = a;
    EXPECT_EQ(SUAppcastDriver::bestItem({a, b, c}, delta, "1.0", kComparator), b);
    ASSERT_TRUE(delta.has_value());
    EXPECT_TRUE(delta->isDeltaUpdate());
    EXPECT_EQ(SUAppcastDriver::bestItem({a, b, c}, delta, "1.0.0", kComparator), b);
    EXPECT_FALSE(delta.has_value());  // delta keys match exactly
    delta = a;
    EXPECT_EQ(SUAppcastDriver::bestItem({}, delta, "1.0", kComparator), std::nullopt);
    EXPECT_FALSE(delta.has_value());
}

}  // namespace
}  // namespace tavit::common::appcast
