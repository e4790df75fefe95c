/*
 * Checks the machine name, system version and locale that the program reports, and the hand-driven
 * clocks used for tests. Each system value can be overridden through the constructor; an empty
 * override falls back to what the host or environment gives. The parsing steps are also called
 * directly, with tables of odd input.
 */
#include "tavit/system/SystemInfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/utsname.h>

#include "tavit/system/Clocks.h"

namespace tavit::platform::system {
namespace {

TEST(SystemInfoTest, MachineNameFieldTable) {
    // The lengths are explicit because the fields contain zero bytes, which would otherwise end
    // the text. In the third case the length of 10 takes in the literal's closing zero, which is
    // trimmed together with "\x7f", while the spaces stay.
    const struct {
        std::string_view field;
        std::optional<std::string> expected;
    } cases[] = {
        {std::string_view("x86_64\0\0\0\0", 10), "x86_64"},
        {std::string_view("arm64\0", 6), "arm64"},
        {std::string_view("\x01 arm64 \x7f", 10), " arm64 "},  // only control characters are trimmed
        {std::string_view("\0\0\0", 3), ""},
        {std::string_view("x86\xc3\xa9", 5), std::nullopt},  // not ASCII
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemInfo::machine_name_from_field(c.field), c.expected);
    }
}

TEST(SystemInfoTest, MachineNameIsUnamesMachine) {
    utsname info{};
    ASSERT_EQ(::uname(&info), 0);
    EXPECT_EQ(SystemInfo().machine_name(), std::string(info.machine));
    EXPECT_EQ(SystemInfo({.machine_name = "arm64", .os_version = {}, .locale_identifier = {}}).machine_name(),
              "arm64");
}

TEST(SystemInfoTest, VersionTextTable) {
    // Missing parts count as zero, so "15" is 15.0.0. A fourth part, a trailing dot, a sign or a
    // suffix rejects the whole text instead of giving a partial version.
    const struct {
        const char* text;
        std::optional<OperatingSystemVersion> expected;
    } cases[] = {
        {"14.2.1", OperatingSystemVersion{14, 2, 1}}, {"15", OperatingSystemVersion{15, 0, 0}},
        {"26.1", OperatingSystemVersion{26, 1, 0}},   {"6.1.0-13-amd64", std::nullopt},
        {"", std::nullopt},                           {"1.2.3.4", std::nullopt},
        {"14.", std::nullopt},                        {"-14", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemInfo::parse_version(c.text), c.expected) << c.text;
    }
}

// One source for every reader: an override, else the environment's version, else the platform level.
TEST(SystemInfoTest, OperatingSystemVersionComesFromTheEnvironmentOrThePlatformLevel) {
    ::unsetenv(kOperatingSystemVersionVariable);
    // The variable is cleared first, so a value set on the host cannot decide the result.
    EXPECT_EQ(SystemInfo().os_version(), kPlatformVersion);
    ::setenv(kOperatingSystemVersionVariable, "26.1", 1);
    EXPECT_EQ(SystemInfo().os_version(), (OperatingSystemVersion{26, 1, 0}));
    EXPECT_EQ(
        SystemInfo(
            {.machine_name = {}, .os_version = OperatingSystemVersion{15, 1, 0}, .locale_identifier = {}})
            .os_version(),
        (OperatingSystemVersion{15, 1, 0}));
    ::setenv(kOperatingSystemVersionVariable, "6.1.0-13-amd64", 1);
    // A kernel-style version does not parse, so it is treated as if the variable were not set.
    EXPECT_EQ(SystemInfo().os_version(), kPlatformVersion);
    ::unsetenv(kOperatingSystemVersionVariable);
}

TEST(SystemInfoTest, LocaleIdentifierIsBcp47) {
    const std::pair<const char*, const char*> cases[] = {
        {"en_US", "en-US"},
        {"zh_Hant_TW", "zh-Hant-TW"},
        {"de", "de"},
        {"pt_BR", "pt-BR"},
    };
    for (const auto& [icu, tag] : cases) {
        EXPECT_EQ(SystemInfo::bcp47_from_icu_name(icu), tag);
    }
    // The host's locale is unknown here, so just its form is checked: not empty, and with hyphens
    // instead of underscores.
    std::string current = SystemInfo().locale_identifier();
    EXPECT_FALSE(current.empty());
    EXPECT_EQ(current.find('_'), std::string::npos);
    EXPECT_EQ(
        SystemInfo({.machine_name = {}, .os_version = {}, .locale_identifier = "fr-CA"}).locale_identifier(),
        "fr-CA");
}

TEST(ClocksTest, ManualClocksMoveOnlyWhenTold) {
    using namespace std::chrono_literals;
    ManualClocks clocks(std::chrono::system_clock::time_point(1000s));
    // The steady clock's starting value has no meaning of its own, so later readings are compared
    // with this one.
    auto steady = clocks.steady_now();
    EXPECT_EQ(clocks.system_now(), std::chrono::system_clock::time_point(1000s));
    // One call moves both clocks: 1000 s plus 1500 ms is 1001500 ms.
    clocks.advance(1500ms);
    EXPECT_EQ(clocks.system_now(), std::chrono::system_clock::time_point(1001500ms));
    EXPECT_EQ(clocks.steady_now() - steady, 1500ms);
    clocks.set_system_time(std::chrono::system_clock::time_point(10s));  // the wall clock goes back
    EXPECT_EQ(clocks.steady_now() - steady, 1500ms);                     // the steady one does not
}

}  // namespace
}  // namespace tavit::platform::system
