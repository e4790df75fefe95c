/*
 * Checks the direct reader of one strict RFC 822 date form against ICU, which also takes the texts
 * that form leaves out. Known texts are first compared with fixed epoch seconds, then generated
 * texts are read both ways and must agree. Near misses must be refused by parseRfc822Date, while
 * parseFeedDate still gives the same result as ICU for them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <random>

#include "TextRules.h"

namespace tavit::common::appcast {
namespace {

using std::chrono::system_clock;

// Shifts the instant by the offset first, so that gmtime_r, which applies no zone, yields the
// local wall clock. For example, 1547033400 is 11:30 UTC, and with an offset of 60 it prints as
// 12:30:00 +0100.
std::string rfc822(std::int64_t seconds, int offsetMinutes) {
    static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t local = static_cast<std::time_t>(seconds + offsetMinutes * 60);
    std::tm t{};
    ::gmtime_r(&local, &t);
    // The sign is taken off before the split, since both / and % would carry it: -570 becomes 570,
    // printed as -0930.
    const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kWeekdays[t.tm_wday],
                  t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                  offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

TEST(FeedDateTest, TheDirectReadingOfThePlainFormAgreesWithIcu) {
    const struct {
        const char* text;
        std::int64_t seconds;
    } known[] = {
        {"Wed, 09 Jan 2019 12:30:00 +0100", 1547033400},
        {"Mon, 01 Jan 2024 00:00:00 +0000", 1704067200},
        {"Thu, 29 Feb 2024 23:59:59 -0930", 1709285399},
        {"Mon, 01 Jan 1900 00:00:00 +0000", -2208988800},
    };
    for (const auto& c : known) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseRfc822Date(c.text), system_clock::time_point(std::chrono::seconds(c.seconds)));
        EXPECT_EQ(parseFeedDateWithIcu(c.text), system_clock::time_point(std::chrono::seconds(c.seconds)));
    }
    // Dates across two centuries, with offsets both ways.
    std::mt19937_64 random(822);
    // Starting a day after 1 January 1900 means that even an offset of -23:59 cannot push the
    // local date back into 1899.
    std::uniform_int_distribution<std::int64_t> instants(-2208988800 + 86400, 4102444800);
    std::uniform_int_distribution<int> offsets(-23 * 60 - 59, 23 * 60 + 59);
    for (int i = 0; i < 2000; ++i) {
        const std::string text = rfc822(instants(random), offsets(random));
        SCOPED_TRACE(text);
        const auto direct = parseRfc822Date(text);
        // Two empty results would compare equal below, so a refusal has to stop the test here.
        ASSERT_TRUE(direct);
        EXPECT_EQ(direct, parseFeedDateWithIcu(text));
        EXPECT_EQ(parseFeedDate(text), direct);
    }
}

TEST(FeedDateTest, AnythingButThePlainFormIsLeftToIcu) {
    for (const char* text : {
             "Tue, 09 Jan 2019 12:30:00 +0100",    // the day of the week does not match
             "Wed, 9 Jan 2019 12:30:00 +0100",     // one-digit day
             "Wed, 09 jan 2019 12:30:00 +0100",    // lower-case month
             "Wed, 09 Jan 2019 12:30:00 GMT",      // a zone name
             "Wed, 09 Jan 2019 12:30:60 +0100",    // a leap second
             "Fri, 30 Feb 2024 12:30:00 +0100",    // no such day
             "Thu, 01 Jan 1570 00:00:00 +0000",    // before the Gregorian calendar
             "Fri, 31 Dec 9999 23:59:59 +0000",    // beyond what the clock holds
             "Sat, 12 Apr 2262 00:00:00 +0000",    // the first day beyond it
             "Wed, 09 Jan 2019 12:30:00 +0100 x",  // trailing text
             "2019-01-09",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseRfc822Date(text));
        // This does not settle whether ICU accepts the text: a value or an empty result passes, as
        // long as both calls agree.
        EXPECT_EQ(parseFeedDate(text), parseFeedDateWithIcu(text));
    }
}

}  // namespace
}  // namespace tavit::common::appcast
