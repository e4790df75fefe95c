/*
 * Checks that dates and raw bytes survive a trip through the JSON settings file, and that other
 * JSON is not mistaken for them.
 */
#include "tavit/settings/SettingsValues.h"

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace tavit::platform::settings {
namespace {

using namespace std::chrono;

TEST(SettingsValuesTest, DatesAndDataReadBackExactlyThroughTheFile) {
    test::TempFolder folder;
    // The last digits are single nanoseconds, so a date kept as floating-point seconds would not
    // compare equal.
    const system_clock::time_point date = system_clock::time_point(nanoseconds(1'767'225'600'123'456'789));
    // The explicit length of 13 keeps the zero byte and the two bytes after it.
    const std::string bytes("{\"id\":\"a\"}\0\xff\x01", 13);
    {
        UserDefaults defaults("com.tavit.values", {folder.path(), ArgumentDomain{}});
        ASSERT_TRUE(defaults.set("When", date_value(date)));
        ASSERT_TRUE(defaults.set("Blob", data_value(bytes)));
    }
    // Another store over the same file in a fresh state reads what the first wrote.
    UserDefaults reread("com.tavit.values", {folder.path(), ArgumentDomain{}});
    EXPECT_EQ(date_from(*reread.object("When")), date);
    EXPECT_EQ(data_from(*reread.object("Blob")), bytes);
    EXPECT_EQ(data_from(data_value("")), "");
}

TEST(SettingsValuesTest, OtherValuesAreNeitherDatesNorData) {
    // Near misses of the stored forms: a fraction, a text, an extra key or an enclosing array is
    // enough to make "$date" an ordinary value.
    const Json others[] = {
        Json(1767225600),
        Json("2026-01-01T00:00:00Z"),
        Json(true),
        Json::object(),
        Json{{"$date", 1.5}},
        Json{{"$date", "1"}},
        Json{{"$date", 1}, {"extra", 2}},
        Json{{"$data", 5}},
        Json{{"$data", "not base64!"}},
        Json::array({Json{{"$date", 1}}}),
    };
    for (const Json& value : others) {
        EXPECT_FALSE(date_from(value)) << value.dump();
        EXPECT_FALSE(data_from(value)) << value.dump();
    }
    EXPECT_FALSE(date_from(data_value("x")));
    EXPECT_FALSE(data_from(date_value(system_clock::time_point{})));
}

}  // namespace
}  // namespace tavit::platform::settings
