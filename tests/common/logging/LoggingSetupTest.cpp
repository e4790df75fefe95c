/*
 * Builds LoggingSetup on a temporary log root with a fixed clock, logs through the handlers it
 * makes, and checks what reaches the console, the log file and the OS log. Output is written off
 * the calling thread, so tests that read it first end the setup in an inner block or await the
 * file logger's flush. Handlers for remote services are passed in as factories, which lets the
 * tests record how they are called and at which level. The set-up that may happen once per process
 * runs in a forked child, where its global state cannot reach the other tests.
 */
#include "tavit/common/logging/LoggingSetup.h"

#include <gtest/gtest.h>

#include <thread>

#include "LoggingTestSupport.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/logging/ConsoleLogHandler.h"
#include "tavit/common/logging/FileLogHandler.h"
#include "tavit/common/logging/OSLogLogHandler.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/Logger.h"
#include "tavit/oslog/OsLog.h"
#include "tavit/system/Locations.h"
#include "tavit/testing/Wait.h"

namespace tavit::common::logging {
namespace {

using environment::Environment;
using logmeta::Component;
using logmeta::LogLevel;
using platform::log::CaptureLogHandler;
using platform::log::Level;
using platform::log::Logger;
using platform::log::LogRecord;
using platform::log::LogSite;
using platform::log::Metadata;
using platform::oslog::OsLogType;
using platform::oslog::ScopedOsLogCapture;

// Only the environment and the level vary between tests; the version and build number given here
// are joined by applicationVersion.
LoggingStartValues startValues(Environment environment, LogLevel level) {
    return LoggingStartValues{environment,     "0d6f3c1e-6a52-4a4b-9d0e-3f1f2b7c8a90", "1.14.1", 3967, level,
                              Component::addin};
}

class LoggingSetupTest : public ::testing::Test {
  protected:
    // The zone must be set before a setup is built, since the log file's name carries the local
    // time.
    void SetUp() override { testing::useCentralEuropeanTime(); }
    // The clock is fixed so that timestamps and the file name can be compared literally. With no
    // argument there are no service factories, and a logger then gets the three local handlers
    // alone.
    LoggingSetup::Options options(ServiceLogHandlers services = {}) const {
        return LoggingSetup::Options{root_.path(), [] { return testing::workedExampleTime(); }, nullptr,
                                     std::move(services), std::nullopt};
    }
    // GoogleTest builds a new fixture for each test, so each one starts with an empty folder. As a
    // member it is removed after the test body has ended, when the setups declared there are
    // already gone.
    testing::TemporaryFolder root_;
};

TEST_F(LoggingSetupTest, WritesTheWorkedExampleToConsoleFileAndOsLog) {
    ScopedOsLogCapture capture;
    std::filesystem::path file;
    ::testing::internal::CaptureStdout();
    {
        // The inner block ends the setup before the output is read. The checks after it count on
        // the console line and the file being complete by then.
        const LoggingSetup setup(startValues(Environment::production, LogLevel::debug), options());
        file = setup.fileLogger()->fileURL();
        const auto handler = setup.makeLogHandler("Addin");
        // The record is handed straight to the handler so that file, function and line are fixed
        // values. The path is cut to Addin for console and file and to Addin.swift for the OS log,
        // and the function's argument labels shrink to onConnection().
        handler->log(LogRecord{Level::info, "Loading the addin took 120 ms.", Metadata{},
                               "/src/TavitAddin/Addin.swift", "onConnection(init:host:runtimeContext:)",
                               120});
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "21:42:33.120 \U0001F7E2INF  Loading the addin took 120 ms.    [Addin:120]\n");
    // The stamp in the name is the fixed clock in local time: 20:42:33 UTC becomes 21_42_33.
    EXPECT_EQ(file, root_.path() / "powerpoint-addin" /
                        "com.tavit.tfm__powerpoint_addin__2026_12_12__21_42_33.log");
    EXPECT_EQ(testing::readFile(file),
              "2026-12-12 21:42:33.120 +0100 \U0001F7E2[INFO ] [Addin.onConnection():120]  "
              "Loading the addin took 120 ms. \n");
    const auto records = capture.sink().Records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].subsystem, "com.tavit.PowerPoint");
    EXPECT_EQ(records[0].category, "Addin");
    EXPECT_EQ(records[0].type, OsLogType::Default);
    EXPECT_EQ(records[0].message,
              "Loading the addin took 120 ms.\n\n[func onConnection() at Addin.swift:120]");
}

// The logger is taken by value, so the coroutine's frame keeps it alive while it is suspended. The
// flag is written only after the flush has completed, and the bool it points to must outlive the
// coroutine.
platform::async::Task<void> flushFileLogger(std::shared_ptr<FileLogger> logger, bool* flushed) {
    co_await logger->flush();
    *flushed = true;
}

// Returns only lines that end in a line break; text after the last one is dropped. For "a\n\nb"
// the result is "a" and an empty line, and empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The console lines are written off the callers' threads: what a process awaits before it ends (the file
// logger's flush) must cover them, each caller's lines must keep their order, and a line must show the
// metadata of its call, not what was set after it.
TEST_F(LoggingSetupTest, FlushCoversTheConsoleLinesInTheOrderOfEachCaller) {
    constexpr int kCallers = 4;
    constexpr int kLinesEach = 150;
    ::testing::internal::CaptureStdout();
    const LoggingSetup setup(startValues(Environment::production, LogLevel::debug), options());
    const Logger log("Order", setup.makeLogHandler("Order"));
    // The first info call must stay directly below this line and the second two lines further
    // down, because the expected texts use firstLine and firstLine + 2.
    const int firstLine = __LINE__ + 1;
    log.info("before", {}, LogSite::named("run"));
    // The value is set between two calls from the same thread. If metadata were read when the line
    // is written instead of when it is logged, "before" could show k=v as well.
    log.setMetadataValue("k", "v");
    log.info("after", {}, LogSite::named("run"));
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        // The logger is shared by reference and outlives the joined threads, while c is captured
        // by value because the loop goes on changing it.
        callers.emplace_back([&log, c] {
            for (int n = 0; n < kLinesEach; ++n) {
                log.info("caller " + std::to_string(c) + " line " + std::to_string(n), {},
                         LogSite::named("run"));
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    platform::async::ManualMainLoop loop;
    platform::async::AsyncScope scope("flush");
    bool flushed = false;
    scope.spawn(loop, flushFileLogger(setup.fileLogger(), &flushed));
    // Turns the loop until the flush coroutine has set the flag; the coroutine was spawned on this
    // loop, which nobody else runs.
    tavit::testing::waitUntil(loop, [&] { return flushed; });
    // The output is taken while setup is still alive, so the lines must be there because of the
    // flush and not because the setup was destroyed.
    const std::vector<std::string> lines = linesOf(::testing::internal::GetCapturedStdout());
    // Loop and scope are closed before the first ASSERT, since a failing one returns from the test
    // and would skip them.
    loop.close();
    scope.close();

    // Two lines from the main thread plus 4 callers with 150 lines each make 602.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 + kCallers * kLinesEach));
    EXPECT_EQ(lines[0],
              "21:42:33.120 \U0001F7E2INF  before    [LoggingSetupTest:" + std::to_string(firstLine) + "]");
    EXPECT_EQ(lines[1], "21:42:33.120 \U0001F7E2INF  after    [LoggingSetupTest:" +
                            std::to_string(firstLine + 2) + "] [k=v]");
    // Holds the number expected next from each caller. Lines of different callers may interleave
    // freely, but within one caller the numbers must rise by one from 0.
    int next[kCallers] = {};
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::size_t at = lines[i].find("caller ");
        ASSERT_NE(at, std::string::npos) << lines[i];
        // "caller " is seven characters long, so the digit follows at offset 7. Reading a single
        // digit limits kCallers to ten.
        const int c = lines[i][at + 7] - '0';
        EXPECT_NE(lines[i].find("caller " + std::to_string(c) + " line " + std::to_string(next[c]) + " "),
                  std::string::npos)
            << lines[i];
        ++next[c];
    }
}

TEST_F(LoggingSetupTest, GivesEveryLoggerConsoleOsLogAndFileAtTheConfiguredLevel) {
    const LoggingSetup setup(startValues(Environment::local, LogLevel::warning), options());
    const auto multiplex = setup.makeLogHandler("Label");
    const auto& handlers = multiplex->handlers();
    // Without service handlers (none given in the options) the list is the three local handlers.
    ASSERT_EQ(handlers.size(), 3U);
    // The casts pin the order console, OS log, file. A handler of another type gives null, which
    // the ASSERT below catches before the pointers are used.
    const auto* console = dynamic_cast<ConsoleLogHandler*>(handlers[0].get());
    const auto* oslog = dynamic_cast<OSLogLogHandler*>(handlers[1].get());
    const auto* file = dynamic_cast<FileLogHandler*>(handlers[2].get());
    ASSERT_TRUE(console && oslog && file);
    EXPECT_EQ(console->label(), "Label");
    EXPECT_EQ(oslog->osLogger().subsystem(), "com.tavit.PowerPoint");
    EXPECT_EQ(oslog->osLogger().category(), "Label");
    EXPECT_EQ(file->label(), "Label");
    // Compares the pointers: the handler must write through the setup's own file logger and not
    // open another one.
    EXPECT_EQ(file->fileLogger(), setup.fileLogger());
    for (const auto& handler : handlers) {
        EXPECT_EQ(handler->logLevel(), Level::warning);
        EXPECT_TRUE(handler->metadata().empty());
    }
}

// The configured level is error throughout, yet the service handlers must get info in production
// and debug elsewhere. The expected count is three local handlers plus one for each factory that
// is set, so 5 with both and 4 with the crash report alone.
TEST_F(LoggingSetupTest, AddsTheServiceHandlersLastAtTheirOwnLevel) {
    struct Case {
        Environment environment;
        bool logServiceEngine;
        std::size_t count;
        Level serviceLevel;
    };
    const Case cases[] = {
        {Environment::production, true, 5, Level::info},
        {Environment::stage, true, 5, Level::debug},
        {Environment::local, false, 4, Level::debug},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.environment));
        // Declared before the setup because the factories write to it by reference.
        std::vector<std::string> made;
        ServiceLogHandlers services;
        services.crashReport = [&made](const std::string& label, Level level) {
            made.push_back("crash-report " + label);
            return std::make_shared<CaptureLogHandler>(level);
        };
        if (c.logServiceEngine) {
            services.logService = [&made](const std::string& label, Level level) {
                made.push_back("log-service " + label);
                return std::make_shared<CaptureLogHandler>(level);
            };
        }
        const LoggingSetup setup(startValues(c.environment, LogLevel::error), options(services));
        // The list is copied, since the multiplex handler is a temporary that may end with this
        // statement.
        const auto handlers = setup.makeLogHandler("L")->handlers();
        ASSERT_EQ(handlers.size(), c.count);
        EXPECT_EQ(made.front(), "crash-report L");
        // Taking off the three local handlers leaves the factory calls, so 5 handlers mean 2 calls
        // and a factory called twice for one label would fail here.
        EXPECT_EQ(made.size(), c.count - 3);
        for (std::size_t i = 3; i < handlers.size(); ++i) {
            EXPECT_EQ(handlers[i]->logLevel(), c.serviceLevel);
        }
    }
}

TEST_F(LoggingSetupTest, LetsOnlyErrorsThroughTheLocalHandlersWhenErrorIsConfigured) {
    auto crashReport = std::make_shared<CaptureLogHandler>();
    ServiceLogHandlers services;
    // Hands out one shared handler and gives it the level the setup chose, so its records can
    // still be read after the setup is gone.
    services.crashReport = [crashReport](const std::string&, Level level) {
        crashReport->setLogLevel(level);
        return crashReport;
    };
    ScopedOsLogCapture capture;
    std::filesystem::path file;
    ::testing::internal::CaptureStdout();
    {
        const LoggingSetup setup(startValues(Environment::production, LogLevel::error), options(services));
        file = setup.fileLogger()->fileURL();
        const Logger log("Levels", setup.makeLogHandler("Levels"));
        // Seven messages go out, from trace to critical. The local handlers at error keep the last
        // two, while the crash report handler at production's info level keeps the last five.
        log.verbose([] { return std::string("trace"); });
        log.debug("debug");
        log.info("info");
        log.notice("notice");
        log.warning("warning");
        log.error("error");
        log.critical("critical");
    }
    const std::string console = ::testing::internal::GetCapturedStdout();
    const auto lines = testing::readLines(file);
    EXPECT_EQ(testing::countOf(console, "\n"), 2U);
    EXPECT_EQ(testing::countOf(console, "ERR  error"), 1U);
    EXPECT_EQ(testing::countOf(console, "CRT  critical"), 1U);
    ASSERT_EQ(lines.size(), 2U);
    // The file pads or cuts level names to five characters, so critical appears as CRITI, just as
    // info appears as "INFO " with a space.
    EXPECT_NE(lines[0].find("[ERROR]"), std::string::npos);
    EXPECT_NE(lines[1].find("[CRITI]"), std::string::npos);
    EXPECT_EQ(capture.sink().Records().size(), 2U);

    std::vector<std::string> reached;
    for (const auto& record : crashReport->records()) {
        reached.push_back(record.message);
    }
    EXPECT_EQ(reached, (std::vector<std::string>{"info", "notice", "warning", "error", "critical"}));
}

TEST_F(LoggingSetupTest, ReportsAnUnusableFolderOnceAndKeepsConsoleAndOsLogWorking) {
    // The root lies under a regular file, which no user, root included, can make a folder in.
    const auto blocker = root_.path() / "blocker";
    std::ofstream(blocker) << "not a folder";
    LoggingSetup::Options unusable = options();
    // Creating any folder below a regular file fails with "Not a directory", which is the reason
    // both messages checked below must carry.
    unusable.logsRootDirectory = blocker / "Library" / "Logs" / "Tavit" / "TFM";

    ScopedOsLogCapture capture;
    ::testing::internal::CaptureStdout();
    std::filesystem::path file;
    {
        const LoggingSetup setup(startValues(Environment::stage, LogLevel::debug), unusable);
        file = setup.fileLogger()->fileURL();
        // A setup whose file cannot be opened is still built and still names the file it wanted.
        EXPECT_FALSE(setup.fileLogger()->hasFileHandle());
        const Logger log("Broken", setup.makeLogHandler("Broken"));
        log.info("first");
        log.info("second");
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::countOf(out, "\U0001F534[ERROR]: Failed to create log directory: Not a directory\n"),
              1U)
        << out;
    EXPECT_EQ(testing::countOf(out, "\U0001F534[ERROR]: Failed to create file handle for log file at '" +
                                        file.string() + "': Not a directory\n"),
              1U)
        << out;
    // Unlike the two failures of the set-up, this one is reported for every record that cannot be
    // written, here twice.
    EXPECT_EQ(testing::countOf(out, "\U0001F534[ERROR]: Unable to write to log file - file handle is nil\n"),
              2U);
    EXPECT_EQ(testing::countOf(out, "INF  first"), 1U);
    EXPECT_EQ(testing::countOf(out, "INF  second"), 1U);
    EXPECT_EQ(capture.sink().Messages("Broken").size(), 2U);
    // One report for the folder, one for the file handle and two for the unwritten records make
    // four, under the file logger's own category.
    EXPECT_EQ(capture.sink().Messages("FileLogger").size(), 4U);
    for (const auto& record : capture.sink().Records()) {
        EXPECT_EQ(record.subsystem, "com.tavit.PowerPoint") << record.category << ": " << record.message;
    }
}

// Needs a child process because the set-up changes state of the whole process. The body returns an
// empty string for success or a text saying what went wrong, and the parent sees only its exit
// status, so the text itself is on the child's standard error.
TEST_F(LoggingSetupTest, SetsUpOncePerProcessUnderTheHomeFoldersLogs) {
    const auto output = root_.path() / "stdout";
    const std::string failure = testing::runInChild(
        [home = root_.path()]() -> std::string {
            // Must come before the first set-up, which derives the log root from the home folder
            // and would otherwise write to the real one.
            platform::system::Locations::override_process_roots({home, "/", "/tmp"});
            LoggingSetup::setup(startValues(Environment::local, LogLevel::error));
            const Logger first("First");
            // Asks for another environment and level on purpose: both loggers must still have
            // three handlers at error, the values of the first call.
            LoggingSetup::setup(startValues(Environment::production, LogLevel::verbose));
            const Logger second("Second");
            for (const Logger* log : {&first, &second}) {
                const auto* multiplex =
                    dynamic_cast<platform::log::MultiplexLogHandler*>(log->handler().get());
                if (multiplex == nullptr || multiplex->handlers().size() != 3 ||
                    multiplex->logLevel() != Level::error) {
                    return "the second set-up changed the handlers of " + log->label();
                }
            }
            if (LoggingSetup::logsRootDirectory() != home / "Library/Logs/Tavit/TFM") {
                return "log root " + LoggingSetup::logsRootDirectory().string();
            }
            return {};
        },
        output);
    EXPECT_EQ(failure, "");
    // The comparison is exact, so the refused second call may print its message once and nothing
    // else may reach the console.
    EXPECT_EQ(testing::readFile(output),
              "ERROR: LoggingSetup.setup() can only be called once per app lifecycle.\n");
    ASSERT_TRUE(std::filesystem::is_directory(root_.path() / "Library/Logs/Tavit/TFM/powerpoint-addin"));
    // Counts the folder's entries; a single one shows that the set-ups left just one log file
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_.path() /
                                                                "Library/Logs/Tavit/TFM/powerpoint-addin"),
                            std::filesystem::directory_iterator()),
              1);
}

// The joined form is the one the log batches carry as applicationVersion.
TEST(LoggingSetup, JoinsMarketingVersionAndBuildNumber) {
    EXPECT_EQ(LoggingSetup::applicationVersion("1.14.1", 3967), "1.14.1.3967");
}

}  // namespace
}  // namespace tavit::common::logging
