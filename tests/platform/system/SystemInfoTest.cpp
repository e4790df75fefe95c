#include "tavit/system/SystemInfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "tavit/system/Clocks.h"

namespace tavit::platform::system {
namespace {

TEST(SystemInfoTest, MachineNameFieldTable) {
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

TEST(SystemInfoTest, VersionFromReleaseTable) {
    const struct {
        const char* release;
        OperatingSystemVersion expected;
    } cases[] = {
        {"6.1.0-13-amd64", {6, 1, 0}}, {"15.1", {15, 1, 0}}, {"5.10.197+", {5, 10, 197}}, {"26", {26, 0, 0}},
        {"garbage", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemInfo::version_from_release(c.release), c.expected) << c.release;
    }
    EXPECT_EQ(
        SystemInfo(
            {.machine_name = {}, .os_version = OperatingSystemVersion{15, 1, 0}, .locale_identifier = {}})
            .os_version(),
        (OperatingSystemVersion{15, 1, 0}));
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
    auto steady = clocks.steady_now();
    EXPECT_EQ(clocks.system_now(), std::chrono::system_clock::time_point(1000s));
    clocks.advance(1500ms);
    EXPECT_EQ(clocks.system_now(), std::chrono::system_clock::time_point(1001500ms));
    EXPECT_EQ(clocks.steady_now() - steady, 1500ms);
    clocks.set_system_time(std::chrono::system_clock::time_point(10s));  // the wall clock goes back
    EXPECT_EQ(clocks.steady_now() - steady, 1500ms);                     // the steady one does not
}

}  // namespace
}  // namespace tavit::platform::system
