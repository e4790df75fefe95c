/*
 * Checks the text a log line gets for the console, the file and the system log, and the parts it
 * is built from: level tags, function names, metadata and dates. The formatters run on a fixed
 * clock, so complete lines can be compared. Dates are written in the zone named by the TZ
 * variable, which belongs to the whole process; tests that change it set it back at the end,
 * because later tests expect Central European time.
 */
#include "tavit/common/logging/LogFormatter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LoggingTestSupport.h"

namespace tavit::common::logging {
namespace {

using platform::log::Level;
using platform::log::Metadata;
using platform::log::MetadataValue;

// The formatters of the set-up, on a fixed clock.
struct Formatters {
    // Also sets the process's time zone, so a test that makes this struct needs no set-up of its
    // own.
    Formatters() {
        testing::useCentralEuropeanTime();
        const LogFormatter::Clock clock = [] { return testing::workedExampleTime(); };
        // The first flag turns the coloured symbols on, as the console and file have them and the
        // system log does not.
        console = {std::make_shared<DateFormatter>("HH:mm:ss.SSS"), true, true, Destination::console, clock};
        oslog = {std::make_shared<DateFormatter>("HH:mm:ss.SSS"), false, false, Destination::oslog, clock};
        file = {std::make_shared<DateFormatter>("yyyy-MM-dd HH:mm:ss.SSS Z"), true, false, Destination::file,
                clock};
    }
    LogFormatter console;
    LogFormatter oslog;
    LogFormatter file;
};

// The system log line carries no time or level. The file line ends with a space even without
// metadata; a metadata suffix brings its own, so two spaces stand before it.
TEST(LogFormatter, WritesTheWorkedExampleForEachDestination) {
    const Formatters f;
    const char* message = "Loading the addin took 120 ms.";
    const char* file = "/src/TavitAddin/Addin.swift";
    const char* function = "onConnection(init:host:runtimeContext:)";
    EXPECT_EQ(f.console.format(Level::info, message, {}, file, function, 120),
              "21:42:33.120 \U0001F7E2INF  Loading the addin took 120 ms.    [Addin:120]");
    EXPECT_EQ(f.file.format(Level::info, message, {}, file, function, 120),
              "2026-12-12 21:42:33.120 +0100 \U0001F7E2[INFO ] [Addin.onConnection():120]  "
              "Loading the addin took 120 ms. ");
    EXPECT_EQ(f.oslog.format(Level::info, message, {}, file, function, 120),
              "Loading the addin took 120 ms.\n\n[func onConnection() at Addin.swift:120]");
}

TEST(LogFormatter, ShowsEachLevelAsTagOnTheConsoleAndFiveCharacterNameInTheFile) {
    const Formatters f;
    struct Case {
        Level level;
        const char* console;
        const char* file;
    };
    // The file pads or cuts its names to five characters to keep columns aligned: INFO gets a
    // space, and critical becomes CRITI.
    const Case cases[] = {
        {Level::trace, "\u26AATRC  m", "\u26AA[TRACE]"},
        {Level::debug, "\U0001F535DBG  m", "\U0001F535[DEBUG]"},
        {Level::info, "\U0001F7E2INF  m", "\U0001F7E2[INFO ]"},
        {Level::notice, "\U0001F7E1NTC  m", "\U0001F7E1[NOTIC]"},
        {Level::warning, "\U0001F7E0WRN  m", "\U0001F7E0[WARN ]"},
        {Level::error, "\U0001F534ERR  m", "\U0001F534[ERROR]"},
        {Level::critical, "\U0001F4A5CRT  m", "\U0001F4A5[CRITI]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(f.console.format(c.level, "m", {}, "a/B.cpp", "f", 1),
                  std::string("21:42:33.120 ") + c.console + "    [B:1]");
        EXPECT_EQ(f.file.format(c.level, "m", {}, "a/B.cpp", "f", 1),
                  std::string("2026-12-12 21:42:33.120 +0100 ") + c.file + " [B.f():1]  m ");
    }
    // Changes a copy, so the shared formatter keeps its symbols.
    LogFormatter plain = f.file;
    plain.useEmoji = false;
    EXPECT_EQ(plain.format(Level::warning, "m", {}, "B.cpp", "f", 7),
              "2026-12-12 21:42:33.120 +0100 [WARN ] [B.f():7]  m ");
}

TEST(LogFormatter, NamesFileAndFunctionAsTheOsLogAndTheOtherLinesShowThem) {
    const Formatters f;
    const char* file = "/src/Services/EventService.cpp";
    // The metadata passed here must not show up: the system log text leaves it out.
    EXPECT_EQ(f.oslog.format(Level::error, "failed", {{"k", "v"}}, file, "fetchEvent(eventUuid:)", 42),
              "failed\n\n[func fetchEvent() at EventService.cpp:42]");
    EXPECT_EQ(f.console.format(Level::error, "failed", {}, file, "fetchEvent(eventUuid:)", 42),
              "21:42:33.120 \U0001F534ERR  failed    [EventService:42]");
    // A function name given without parentheses gets them as well.
    EXPECT_EQ(f.file.format(Level::error, "failed", {}, file, "fetchEvent", 42),
              "2026-12-12 21:42:33.120 +0100 \U0001F534[ERROR] [EventService.fetchEvent():42]  failed ");
}

TEST(LogFormatter, KeepsTheNameBeforeTheFirstParenthesisOfTheFunctionText) {
    // Leading parentheses are skipped before the name is taken, so "(x)" gives "x)" and then "()".
    // Where nothing but parentheses is left, as in "((", the text comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"onConnection(init:host:runtimeContext:)", "onConnection()"},
        {"body", "body()"},
        {"fetchEvent(eventUuid:)", "fetchEvent()"},
        {"(x)", "x)()"},
        {"", ""},
        {"((", "(("},
    };
    for (const auto& [function, text] : cases) {
        SCOPED_TRACE(function);
        EXPECT_EQ(functionText(function), text);
    }
}

TEST(MetadataString, SortsKeysAndLeavesOutErrorAndHResult) {
    // Error and HResult are dropped before the brackets are written, so metadata with nothing else
    // gives no suffix at all. Sorting applies inside a dictionary value too: z and y come out as
    // y, z.
    const std::pair<Metadata, const char*> cases[] = {
        {{}, ""},
        {{{"b", "2"}, {"a", "1"}, {"Error", "x"}}, " [a=1, b=2]"},
        {{{"HResult", "E_FAIL (0x80004005)"}}, ""},
        {{{"Error", "x"}, {"HResult", "y"}}, ""},
        {{{"list", MetadataValue::Array{"p", "q"}},
          {"map", MetadataValue::Dictionary{{"z", "1"}, {"y", "2"}}}},
         " [list=[p, q], map=[y: 2, z: 1]]"},
    };
    for (const auto& [metadata, suffix] : cases) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(metadataString(metadata), suffix);
    }

    const Formatters f;
    EXPECT_EQ(f.file.format(Level::info, "m", {{"b", "2"}, {"a", "1"}}, "B.cpp", "f", 1),
              "2026-12-12 21:42:33.120 +0100 \U0001F7E2[INFO ] [B.f():1]  m  [a=1, b=2]");
    // On the console the metadata follows the file and line, not the message.
    EXPECT_EQ(f.console.format(Level::info, "m", {{"b", "2"}}, "B.cpp", "f", 1),
              "21:42:33.120 \U0001F7E2INF  m    [B:1] [b=2]");
}

TEST(DateFormatter, WritesTheLocalTimeAndItsOffset) {
    const auto date = testing::workedExampleTime();
    ::setenv("TZ", "EST5", 1);
    // In a POSIX zone text the number is what must be added to local time to reach UTC, so EST5
    // lies five hours behind: 20:42 UTC becomes 15:42 with -0500. Five Z letters write the same
    // offset with a colon.
    EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm:ss.SSS Z").string(date), "2026-12-12 15:42:33.120 -0500");
    EXPECT_EQ(DateFormatter("yyyy-MM-dd'T'HH:mm:ssZZZZZ").string(date), "2026-12-12T15:42:33-05:00");
    ::setenv("TZ", "UTC0", 1);
    // Text in single quotes is copied as it stands. The number of S letters sets the digits of the
    // fraction, so 120 ms becomes "1".
    EXPECT_EQ(DateFormatter("'at' HH:mm:ss.S").string(date), "at 20:42:33.1");
    EXPECT_EQ(DateFormatter("yyyy-MM-dd'T'HH:mm:ssZZZZZ").string(date), "2026-12-12T20:42:33+00:00");
    testing::useCentralEuropeanTime();
    EXPECT_EQ(DateFormatter("HH:mm:ss.SSS").string(date), "21:42:33.120");
    EXPECT_EQ(DateFormatter("yyyy-MM-dd'T'HH:mm:ssZZZZZ").string(date), "2026-12-12T21:42:33+01:00");
}

// A formatter works out the text of a second once per thread; every date still shows its own fraction,
// the next second, and a time zone read again.
TEST(DateFormatter, WritesEachDatesFractionWithinASecondItHasFormattedBefore) {
    using std::chrono::milliseconds;
    testing::useCentralEuropeanTime();
    const auto date = testing::workedExampleTime();
    const DateFormatter file("yyyy-MM-dd HH:mm:ss.SSS Z");
    // Two fractions of different width in one pattern: at 125 ms, SS cuts to "12" and SSSS fills
    // up to "1250".
    const DateFormatter twice("SS 'at' HH:mm:ss.SSSS");
    // The order of the rows matters: a second is formatted, used again with another fraction, left
    // for a later one (33.120 plus 1.880 is 35.000) and then returned to.
    const struct {
        const DateFormatter& formatter;
        std::chrono::system_clock::time_point date;
        const char* text;
    } cases[] = {
        {file, date, "2026-12-12 21:42:33.120 +0100"},
        {file, date + milliseconds(5), "2026-12-12 21:42:33.125 +0100"},
        {twice, date + milliseconds(5), "12 at 21:42:33.1250"},
        {file, date + milliseconds(1880), "2026-12-12 21:42:35.000 +0100"},
        {file, date + milliseconds(879), "2026-12-12 21:42:33.999 +0100"},
        {twice, date, "12 at 21:42:33.1200"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.formatter.string(c.date), c.text);
    }
    // More formatters than a thread keeps seconds of, in turn.
    std::vector<std::unique_ptr<DateFormatter>> many;
    for (int i = 0; i < 6; ++i) {
        many.push_back(std::make_unique<DateFormatter>("HH:mm:ss.SSS"));
    }
    // The second round comes back to each formatter after the five others have been used. The
    // offset i + round reaches 6 at most, so the time ends in one digit after "12", from .120 to
    // .126.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(many[i]->string(date + milliseconds(i + round)),
                      "21:42:33.12" + std::to_string(i + round));
        }
    }
    ::setenv("TZ", "EST5", 1);
    EXPECT_EQ(DateFormatter("HH:mm:ss.SSS Z").string(date), "15:42:33.120 -0500");
    // This formatter has already written this very second in the old zone, so text kept from then
    // must not be used again.
    EXPECT_EQ(file.string(date), "2026-12-12 15:42:33.120 -0500");
    // Puts the zone back for the tests that follow in the same process.
    testing::useCentralEuropeanTime();
}

}  // namespace
}  // namespace tavit::common::logging
