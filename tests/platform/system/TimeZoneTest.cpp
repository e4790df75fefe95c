/*
 * Checks that the time zone identifier follows the TZ variable even when it changes while the
 * process runs.
 */
#include "tavit/system/TimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tavit::platform::system {
namespace {

// Sets TZ for one test and puts the earlier value back.
class ScopedTimeZoneVariable {
  public:
    explicit ScopedTimeZoneVariable(const char* value) {
        if (const char* earlier = std::getenv("TZ")) {
            // The text is copied because setenv may invalidate the pointer that getenv returned.
            earlier_ = earlier;
        }
        ::setenv("TZ", value, 1);
    }
    ~ScopedTimeZoneVariable() {
        if (earlier_) {
            ::setenv("TZ", earlier_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
    }

  private:
    // Empty means that TZ was not set, so the destructor removes it rather than setting an empty
    // value.
    std::optional<std::string> earlier_;
};

TEST(TimeZoneTest, FollowsTheHostZoneAtEveryCall) {
    {
        ScopedTimeZoneVariable zone("America/New_York");
        EXPECT_EQ(current_time_zone_identifier(), "America/New_York");
    }
    ScopedTimeZoneVariable zone("Asia/Tokyo");
    EXPECT_EQ(current_time_zone_identifier(), "Asia/Tokyo");
}

}  // namespace
}  // namespace tavit::platform::system
