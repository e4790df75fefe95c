#include "tavit/common/records/DateHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tavit/common/records/OperatingSystemVersion.h"

namespace tavit::common {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Sets TZ for one test and puts the previous value back.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* previous = std::getenv("TZ"))
            previous_ = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> previous_;
};

TEST(LogFileTimestamp, FormatsLocalTimeOfTheCurrentZone) {
    // 15:59:28.75 UTC is 21:29:28 in a zone five and a half hours east.
    const auto date = sys_days{2026y / December / 12} + 15h + 59min + 28s + 750ms;
    {
        const ScopedTimeZone zone("<+0530>-05:30");
        EXPECT_EQ(logFileTimestamp(date), "2026_12_12__21_29_28");
    }
    {
        const ScopedTimeZone zone("UTC0");
        EXPECT_EQ(logFileTimestamp(date), "2026_12_12__15_59_28");
        EXPECT_EQ(logFileTimestamp(sys_days{2027y / January / 2} + 3h + 4min + 5s), "2027_01_02__03_04_05");
    }
    {
        // The day changes with the zone.
        const ScopedTimeZone zone("<-10>10");
        EXPECT_EQ(logFileTimestamp(sys_days{2027y / January / 1} + 5h), "2026_12_31__19_00_00");
    }
}

TEST(WindowsFileTime, CountsTicksSince1601) {
    const auto start = sys_days{1601y / January / 1};
    EXPECT_EQ(windowsFileTime(start), 0u);
    EXPECT_EQ(windowsFileTime(start + 1s), 10'000'000u);
    EXPECT_EQ(windowsFileTime(sys_days{1970y / January / 1}), 116'444'736'000'000'000u);
    EXPECT_EQ(windowsFileTime(sys_days{2026y / December / 12} + 21h + 29min + 28s), 134'415'845'680'000'000u);
    // Truncated to whole ticks on both sides of 1970.
    EXPECT_EQ(windowsFileTime(system_clock::time_point{} + 150ns), 116'444'736'000'000'001u);
    EXPECT_EQ(windowsFileTime(system_clock::time_point{} - 50ns), 116'444'735'999'999'999u);
    // Outside the contract, but never a wrapped-around date far in the future.
    EXPECT_EQ(windowsFileTime(sys_days{1600y / January / 1}), 0u);
}

TEST(OperatingSystemVersion, JoinsTheNumbersWithDots) {
    EXPECT_EQ(versionString({15, 1, 0}), "15.1.0");
    EXPECT_EQ(versionString({10, 15, 7}), "10.15.7");
}

}  // namespace
}  // namespace tavit::common
