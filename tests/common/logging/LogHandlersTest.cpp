/*
 * Sends messages through a Logger into the console and OS log handlers and compares the text that
 * comes out. Console output is read back from captured standard output, OS log records from the
 * sink of a ScopedOsLogCapture opened before logging. A fixed clock and time zone keep the console
 * timestamps constant, while source line numbers are computed from __LINE__ or left out of the
 * comparison. One string of unprintable bytes goes through both handlers, which holds them to the
 * same replacement rule.
 */
#include <gtest/gtest.h>

#include "LoggingTestSupport.h"
#include "tavit/common/logging/ConsoleLogHandler.h"
#include "tavit/common/logging/OSLogLogHandler.h"
#include "tavit/log/Logger.h"
#include "tavit/oslog/OsLog.h"

namespace tavit::common::logging {
namespace {

using platform::log::Level;
using platform::log::Logger;
using platform::log::LogSite;
using platform::log::Metadata;
using platform::oslog::OsLog;
using platform::oslog::OsLogType;
using platform::oslog::ScopedOsLogCapture;
using namespace std::string_literals;

// The time zone is set before anything is formatted, because workedExampleTime is 20:42:33.120 in
// UTC and the expected console lines show 21:42:33.120.
LogFormatter consoleFormatter() {
    testing::useCentralEuropeanTime();
    return {std::make_shared<DateFormatter>("HH:mm:ss.SSS"), true, true, Destination::console,
            [] { return testing::workedExampleTime(); }};
}

TEST(ConsoleLogHandler, PrintsOneLineWithPerCallMetadataWinningOverItsOwn) {
    const Logger log("Console", std::make_shared<ConsoleLogHandler>(
                                    Level::info, Metadata{{"a", "handler"}, {"b", "handler"}}, "Console",
                                    consoleFormatter()));
    ::testing::internal::CaptureStdout();
    // The call's value for a replaces the handler's, while b is kept from the handler. The check
    // below counts back from its own __LINE__ to this call, so lines added in between change the
    // offset.
    log.info("m", {{"a", "call"}}, LogSite::named("run"));
    log.debug("below the level");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "21:42:33.120 \U0001F7E2INF  m    [LogHandlersTest:" + std::to_string(__LINE__ - 3) +
                  "] [a=call, b=handler]\n");
}

// Without a formatter the handler's own metadata is left out too: a=1 is set, yet only the message
// and a line break are expected.
TEST(ConsoleLogHandler, PrintsTheMessageAloneWithoutAFormatter) {
    const Logger log("Console", std::make_shared<ConsoleLogHandler>(Level::trace, Metadata{{"a", "1"}},
                                                                    "Console", std::nullopt));
    ::testing::internal::CaptureStdout();
    log.trace("just this");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "just this\n");
}

// A message and a metadata value quoting outside bytes: ISO-8859-1, NUL, escape sequences, a bell, a
// backspace, DEL and a C1 control, beside a tab and a line break, which stay.
const std::string kHostile =
    "M\xFCller\0\x1B[2J\x1B]0;t\x07\x08\x7F\xC2\x9B"
    "1m\tx\ny"s;
// Nine bytes become eight replacement characters: the lone 0xFC, NUL, both escapes, bell,
// backspace and DEL give one each, and the two bytes 0xC2 0x9B form a single C1 character and give
// one together. Only the control byte of an escape sequence is replaced, so its printable rest,
// such as [2J, stays. The s suffix on the input matters, since a plain literal would end at the
// NUL.
const std::string kShownHostile = "M\uFFFDller\uFFFD\uFFFD[2J\uFFFD]0;t\uFFFD\uFFFD\uFFFD\uFFFD1m\tx\ny";

TEST(ConsoleLogHandler, PrintsOutsideBytesAsTheSheetShowsThem) {
    const Logger log("Console", std::make_shared<ConsoleLogHandler>(Level::info, Metadata{}, "Console",
                                                                    consoleFormatter()));
    ::testing::internal::CaptureStdout();
    // The same bytes go in as message and as metadata value, so both have to be replaced on their
    // way to the output.
    log.info(kHostile, {{"path", kHostile}}, LogSite::named("run"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "21:42:33.120 \U0001F7E2INF  " + kShownHostile + "    [LogHandlersTest:" +
                  std::to_string(__LINE__ - 3) + "] [path=" + kShownHostile + "]\n");
}

TEST(OSLogLogHandler, WritesOutsideBytesAsTheSheetShowsThem) {
    ScopedOsLogCapture capture;
    const LogFormatter formatter{
        std::make_shared<DateFormatter>("HH:mm:ss.SSS"), false, false, Destination::oslog, {}};
    const Logger formatted("Sync", std::make_shared<OSLogLogHandler>(Level::trace, Metadata{}, formatter,
                                                                     OsLog("com.tavit.PowerPoint", "Sync")));
    const Logger plain("Sync", std::make_shared<OSLogLogHandler>(Level::trace, Metadata{}, std::nullopt,
                                                                 OsLog("com.tavit.PowerPoint", "Sync")));
    formatted.error(kHostile, {{"path", kHostile}}, LogSite::named("sync(now:)"));
    plain.error(kHostile);
    const auto records = capture.sink().Records();
    ASSERT_EQ(records.size(), 2U);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check. It stops before the line number, so moving the log call does not break it.
    EXPECT_EQ(records[0].message.rfind(kShownHostile + "\n\n[func sync() at LogHandlersTest.cpp:", 0), 0U)
        << records[0].message;
    EXPECT_EQ(records[1].message, kShownHostile);
}

TEST(OSLogLogHandler, WritesAtTheOsLogTypeOfTheLevelUnderTheLabelsCategory) {
    ScopedOsLogCapture capture;
    const LogFormatter formatter{
        std::make_shared<DateFormatter>("HH:mm:ss.SSS"), false, false, Destination::oslog, {}};
    const Logger log("Sync", std::make_shared<OSLogLogHandler>(Level::trace, Metadata{}, formatter,
                                                               OsLog("com.tavit.PowerPoint", "Sync")));
    const std::pair<Level, OsLogType> cases[] = {
        {Level::trace, OsLogType::Debug},    {Level::debug, OsLogType::Debug},
        {Level::info, OsLogType::Default},   {Level::notice, OsLogType::Default},
        {Level::warning, OsLogType::Error},  {Level::error, OsLogType::Fault},
        {Level::critical, OsLogType::Fault},
    };
    for (const auto& [level, type] : cases) {
        log.log(level, "m", {}, LogSite::named("sync(now:)"));
    }
    const auto records = capture.sink().Records();
    // Records are paired with cases by index, so the counts must agree before the loop reads
    // cases[i].
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].type, cases[i].second);
        EXPECT_EQ(records[i].subsystem, "com.tavit.PowerPoint");
        EXPECT_EQ(records[i].category, "Sync");
        EXPECT_EQ(records[i].message.rfind("m\n\n[func sync() at LogHandlersTest.cpp:", 0), 0U);
    }
}

TEST(OSLogLogHandler, WritesNothingOfATypeTheOsLogHasDisabled) {
    ScopedOsLogCapture capture(OsLogType::Error);
    // The handler accepts levels from trace up, so its own level cannot be what drops the first
    // message. Info goes out as Default, which this capture does not take, and warning as Error,
    // which it does.
    const Logger log("Sync", std::make_shared<OSLogLogHandler>(Level::trace, Metadata{}, std::nullopt,
                                                               OsLog("s", "Sync")));
    log.info("not written");
    log.warning("written");
    ASSERT_EQ(capture.sink().Records().size(), 1U);
    EXPECT_EQ(capture.sink().Records()[0].message, "written");
}

}  // namespace
}  // namespace tavit::common::logging
