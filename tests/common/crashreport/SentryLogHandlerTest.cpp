/*
 * Checks how log records turn into breadcrumbs and events of the crash-report client.
 * SentryLogHandler leaves a breadcrumb in the reporter's scope, which the tests can read at once;
 * an error or critical record also becomes an event, which they read through events(), as it
 * arrives only while the main loop is turned. SentryLogHandlerTest starts the client before each
 * of its tests. The tests on plain CrashReportTest start it themselves, one of them only after
 * logging. One test builds the handler through LoggingSetup to see the level that each environment
 * sets.
 */
#include "tavit/common/crashreport/SentryLogHandler.h"

#include <gtest/gtest.h>

#include "CrashReportTestSupport.h"
#include "tavit/common/crashreport/NavigationBreadcrumb.h"
#include "tavit/log/Logger.h"

namespace tavit::common::crashreport {
namespace {

using platform::crash::Level;
using LogLevel = platform::log::Level;
using testing::CrashReportTest;

// Keeps the scope's order, oldest first, so that the tests can compare whole sequences.
std::vector<std::string> messages(const platform::crash::Scope& scope) {
    std::vector<std::string> out;
    for (const auto& breadcrumb : scope.breadcrumbs()) {
        out.push_back(breadcrumb.message);
    }
    return out;
}

// handler_ is built with the fixture, before SetUp() starts the client. It shares the reporter, so
// records logged from a test body find the client started.
class SentryLogHandlerTest : public CrashReportTest {
  protected:
    void SetUp() override {
        SentryInit init;
        init.configure(dsn(), environment::Environment::stage, "instance");
        start(init);
    }

    // A record as the front end hands it over.
    void log(SentryLogHandler& handler, LogLevel level, const std::string& message,
             const platform::log::Metadata& metadata = {}, const char* file = "/src/addin/Addin.cpp",
             const char* function = "onConnection()") {
        handler.log(platform::log::LogRecord{level, message, metadata, file, function, 12});
    }

    // The trace threshold lets records of every level through, so the tests that use this handler
    // see the mapping and not the filtering.
    SentryLogHandler handler_{LogLevel::trace, {}, "Addin", reporter_};
};

TEST_F(SentryLogHandlerTest, EachLevelMapsToItsBreadcrumbAndOnlyErrorsBecomeEvents) {
    struct Case {
        LogLevel level;
        Level sentry;
        const char* type;
        bool event;
    };
    // Seven log levels fold into five client levels: trace joins debug, and notice joins info.
    // Critical is the one case where the breadcrumb's type, "error", differs from its level,
    // fatal.
    const Case cases[] = {
        {LogLevel::trace, Level::debug, "debug", false},
        {LogLevel::debug, Level::debug, "debug", false},
        {LogLevel::info, Level::info, "info", false},
        {LogLevel::notice, Level::info, "info", false},
        {LogLevel::warning, Level::warning, "warning", false},
        {LogLevel::error, Level::error, "error", true},
        {LogLevel::critical, Level::fatal, "error", true},
    };
    std::size_t events = 0;
    for (const Case& c : cases) {
        const std::string name(platform::log::levelName(c.level));
        SCOPED_TRACE(name);
        log(handler_, c.level, "at " + name);
        // Taken after the record is logged, and held in a local because `breadcrumb` below refers
        // into it.
        const platform::crash::Scope scope = reporter_->scope();
        ASSERT_FALSE(scope.breadcrumbs().empty());
        const auto& breadcrumb = scope.breadcrumbs().back();
        EXPECT_EQ(breadcrumb.message, "at " + name);
        EXPECT_EQ(breadcrumb.level, c.sentry);
        EXPECT_EQ(breadcrumb.type, c.type);
        EXPECT_EQ(breadcrumb.category, "generic");
        events += c.event ? 1 : 0;
        // The local count hides the fixture's method of the same name, hence this->. With a count
        // of 0 the wait is for the reporter to be idle, which gives a wrongly captured event time
        // to arrive and fail the size check.
        const auto payloads = this->events(events);
        ASSERT_EQ(payloads.size(), events);
        if (c.event) {
            EXPECT_EQ(payloads.back().at("message").at("formatted"), "at " + name);
            EXPECT_EQ(payloads.back().at("level"), platform::crash::level_name(c.sentry));
        }
    }
}

TEST_F(SentryLogHandlerTest, AnErrorBecomesAnEventWithItsFingerprintThenItsBreadcrumb) {
    handler_.setMetadata({{"Error", "handler's"}, {"Component", "core"}});
    log(handler_, LogLevel::info, "before");
    log(handler_, LogLevel::error, "Failed to open.",
        {{"Error", "The file is locked."}, {"HResult", "0x80004005"}}, "/src/addin/core/Presentation.cpp",
        "open(path:)");
    // Same file name and function as the error before, but another folder: the fingerprint takes
    // only the last part of the path, so both events get the same one.
    log(handler_, LogLevel::error, "Failed again.", {{"HResult", "E_FAIL"}}, "/other/folder/Presentation.cpp",
        "open(path:)");

    const auto payloads = events(2);
    ASSERT_EQ(payloads.size(), 2U);
    const auto& first = payloads[0];
    // Sentry puts its own grouping in place of "{{ default }}", so the file name and function
    // split its groups further instead of replacing them.
    EXPECT_EQ(first.at("fingerprint"), nlohmann::json({"{{ default }}", "Presentation.cpp", "open(path:)"}));
    EXPECT_EQ(first.at("exception"),
              nlohmann::json::parse(R"({"values":[{"type":"LoggerError","value":"The file is locked."}]})"));
    EXPECT_EQ(first.at("tags").at("hresult"), "0x80004005");
    // The error's own breadcrumb comes after its event: only the next event carries it.
    EXPECT_EQ(first.at("breadcrumbs").at("values").size(), 1U);
    EXPECT_EQ(first.at("breadcrumbs").at("values")[0].at("message"), "before");

    const auto& second = payloads[1];
    EXPECT_EQ(second.at("fingerprint"), first.at("fingerprint"));
    // The handler's own "Error" applies when the record has none.
    EXPECT_EQ(second.at("exception").at("values")[0].at("value"), "handler's");
    EXPECT_EQ(second.at("tags").at("hresult"), "E_FAIL");
    // "before" and the first error's breadcrumb. The second error's own is missing here and shows
    // up only in the scope, which ends with three.
    ASSERT_EQ(second.at("breadcrumbs").at("values").size(), 2U);
    EXPECT_EQ(second.at("breadcrumbs").at("values")[1].at("message"), "Failed to open.");
    EXPECT_EQ(second.at("breadcrumbs").at("values")[1].at("type"), "error");
    EXPECT_EQ(messages(reporter_->scope()),
              (std::vector<std::string>{"before", "Failed to open.", "Failed again."}));
}

// A message quoting outside bytes (ISO-8859-1, NUL, escape sequences, a bell, a backspace, DEL, a C1
// control), and an error's text quoting them, reach the event and the breadcrumb as the log file shows them;
// the tab and the line break stay.
TEST_F(SentryLogHandlerTest, AnEventAndItsBreadcrumbShowOutsideBytesAsTheLogFileDoes) {
    using namespace std::string_literals;
    // The s suffix keeps the text whole past its NUL, where a plain literal would end. The literal
    // is split before "1m" because a hex escape takes all hex digits that follow, so \x9B would
    // swallow the 1.
    const std::string message =
        "Response: M\xFCller\0\x1B[2J\x1B]0;t\x07\x08\x7F\xC2\x9B"
        "1m\tx\ny"s;
    // Eight replacement marks: one each for the lone \xFC, the NUL, the two escapes, the bell, the
    // backspace and DEL, and a single one for the two bytes \xC2\x9B, which together encode one
    // control character.
    const std::string shown =
        "Response: M\uFFFDller\uFFFD\uFFFD[2J\uFFFD]0;t\uFFFD\uFFFD\uFFFD\uFFFD1m\tx\ny";
    log(handler_, LogLevel::error, message, {{"Error", message}});
    EXPECT_EQ(reporter_->scope().breadcrumbs().back().message, shown);
    const auto payloads = events(1);
    ASSERT_EQ(payloads.size(), 1U);
    EXPECT_EQ(payloads[0].at("message").at("formatted"), shown);
    EXPECT_EQ(payloads[0].at("exception").at("values")[0].at("value"), shown);
}

TEST_F(SentryLogHandlerTest, AnErrorWithOnlyAnHResultHasNoException) {
    // "HResult" gives only a tag; the exception needs an "Error", and neither this record nor the
    // fresh handler_ has one.
    log(handler_, LogLevel::error, "No exception.", {{"HResult", "0x1"}});
    const auto payloads = events(1);
    ASSERT_EQ(payloads.size(), 1U);
    EXPECT_FALSE(payloads[0].contains("exception"));
    EXPECT_EQ(payloads[0].at("tags").at("hresult"), "0x1");
}

TEST_F(SentryLogHandlerTest, ThroughTheLoggingSetUpTheEnvironmentDecidesTheLevel) {
    for (const auto environment : {environment::Environment::production, environment::Environment::stage}) {
        SCOPED_TRACE(std::string(environment::rawValue(environment)));
        // The client stays started over both rounds, so without this the second would still hold
        // the first one's "info line".
        reporter_->configure_scope([](platform::crash::Scope& scope) { scope.clear_breadcrumbs(); });
        logging::LoggingStartValues values;
        values.environment = environment;
        logging::LoggingSetup::Options options;
        // Inside the fixture's folder, so its destructor removes the logs as well.
        options.logsRootDirectory = folder_;
        options.services.crashReport = SentryLogHandler::maker(reporter_);
        const logging::LoggingSetup setup(values, std::move(options));
        const auto multiplex = setup.makeLogHandler("Addin");
        // Must hold before the fourth handler is read below; the crash-report handler is expected
        // in that last place.
        ASSERT_EQ(multiplex->handlers().size(), 4U);
        const auto* crashReport = dynamic_cast<const SentryLogHandler*>(multiplex->handlers()[3].get());
        ASSERT_NE(crashReport, nullptr);
        EXPECT_EQ(crashReport->label(), "Addin");

        platform::log::Logger logger("Addin", multiplex);
        logger.trace("trace line");
        logger.debug("debug line");
        logger.info("info line");
        // Production starts at info and stage at debug; the trace line is dropped in both.
        const std::vector<std::string> expected = environment == environment::Environment::production
                                                      ? std::vector<std::string>{"info line"}
                                                      : std::vector<std::string>{"debug line", "info line"};
        EXPECT_EQ(messages(reporter_->scope()), expected);
    }
}

TEST_F(CrashReportTest, TheHandlerDoesNothingBeforeTheClientStarts) {
    // Built on CrashReportTest because SentryLogHandlerTest would have started the client already.
    SentryLogHandler handler(LogLevel::trace, {}, "Addin", reporter_);
    handler.log(platform::log::LogRecord{LogLevel::critical, "too early", {}, "a.cpp", "f()", 1});
    SentryInit init;
    init.configure(dsn(), environment::Environment::stage, "instance");
    start(init);
    const platform::crash::Scope scope = reporter_->scope();
    EXPECT_TRUE(scope.breadcrumbs().empty());
    // Runs whatever is still queued before counting, so a late send would be seen. The count
    // covers requests of every kind, not only envelopes.
    loop_.run_until_idle();
    EXPECT_TRUE(reporter_->idle());
    EXPECT_EQ(standIn_.requestCount(), 0U);
}

TEST_F(CrashReportTest, NavigationBreadcrumbsCarryStateAndDestinationThroughTheFilter) {
    SentryInit init;
    init.configure(dsn(), environment::Environment::stage, "instance");
    start(init);
    // The data this adds has no "url", so the filter that configure() installs keeps the
    // breadcrumb.
    addNavigationBreadcrumb(*reporter_, "slideshow", "begin", "slideshow/pres_0x0000ABCD");
    const platform::crash::Scope scope = reporter_->scope();
    ASSERT_EQ(scope.breadcrumbs().size(), 1U);
    const auto& breadcrumb = scope.breadcrumbs()[0];
    EXPECT_EQ(breadcrumb.level, Level::info);
    EXPECT_EQ(breadcrumb.category, "slideshow");
    EXPECT_EQ(breadcrumb.type, "navigation");
    EXPECT_EQ(breadcrumb.data, nlohmann::json({{"state", "begin"}, {"to", "slideshow/pres_0x0000ABCD"}}));
}

}  // namespace
}  // namespace tavit::common::crashreport
