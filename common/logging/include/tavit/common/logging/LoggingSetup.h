// The process's logging set-up: made once at the very start of the process, it registers the factory
// that gives every labelled logger one multiplexed handler over the console, the OS log, the dated log
// file and the service handlers.
//
// Service handlers (rows 4 and 5 of every handler list) plug in through ServiceLogHandlers. The
// log-service handler comes with the set-up's own batcher when the options give the log service's
// session and endpoint (never in the local environment); the crash-report handler comes from
// common/crashreport (SentryLogHandler::maker), which builds on this library. Without them every logger
// gets the three local handlers.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tavit/async/Executor.h"
#include "tavit/common/environment/Environment.h"
#include "tavit/common/logging/FileLogger.h"
#include "tavit/common/logging/LogFormatter.h"
#include "tavit/common/logging/NewRelicLogBatchEngine.h"
#include "tavit/common/logmeta/Component.h"
#include "tavit/common/logmeta/LogLevel.h"
#include "tavit/log/LogHandler.h"
#include "tavit/log/MultiplexLogHandler.h"

namespace tavit::common::logging {

// The OS-log subsystem of the add-in's lines.
inline constexpr const char* kAddinOsLogSubsystem = "com.tavit.PowerPoint";

// What the set-up reads at start: the add-in takes it from its initializer, the app from its own values.
struct LoggingStartValues {
    environment::Environment environment = environment::Environment::production;
    // A lower-case UUID made once per process.
    std::string instanceId;
    std::string marketingVersion;
    int buildNumber = 0;
    // The configured level of the console, OS-log and file handlers; taken at start only.
    logmeta::LogLevel logLevel = logmeta::LogLevel::debug;
    logmeta::Component component = logmeta::Component::addin;
    // The OS-log subsystem of the OS-log handlers and of the file logger's error reports.
    std::string osLogSubsystem = kAddinOsLogSubsystem;
};

// Makers of the handlers after the three local ones, given the logger's label and the service level.
// An empty maker adds no handler: the log-service maker is empty when there is no log-service engine
// (always in the local environment).
struct ServiceLogHandlers {
    using Maker = std::function<std::shared_ptr<platform::log::LogHandler>(const std::string& label,
                                                                           platform::log::Level level)>;
    Maker crashReport;
    Maker logService;
};

class LoggingSetup {
  public:
    struct Options {
        // Where the component folders lie; empty: logsRootDirectory().
        std::filesystem::path logsRootDirectory;
        // The current date and time of the lines and of the log file's name; empty: the system clock.
        LogFormatter::Clock clock;
        // Where the file logger writes; null: a background thread of its own.
        platform::async::Executor* background = nullptr;
        ServiceLogHandlers services;
        // What the log service's batcher needs; absent: no log-service handler. An explicit
        // services.logService maker wins over it.
        struct LogService {
            std::string endpointUrl;
            NewRelicLogBatchEngine::Dependencies dependencies;
        };
        std::optional<LogService> logService;
    };

    // Sets logging up for the process, once: a second call prints
    // "ERROR: LoggingSetup.setup() can only be called once per app lifecycle." and changes nothing.
    // Call it on the main thread before the first log call.
    static void setup(const LoggingStartValues& values);
    static void setup(const LoggingStartValues& values, Options options);

    // The process's set-up once setup() has run; null before.
    static std::shared_ptr<const LoggingSetup> current();

    // The formatters and the file logger of one set-up; setup() registers the factory of one of these.
    LoggingSetup(const LoggingStartValues& values, Options options);

    // The factory handed to the front end: console, OS log and file at the configured level, then the
    // service handlers at serviceLevel(). Callable from any thread.
    std::shared_ptr<platform::log::MultiplexLogHandler> makeLogHandler(const std::string& label) const;

    const std::shared_ptr<FileLogger>& fileLogger() const { return fileLogger_; }
    // The set-up's log-service batcher; null without one.
    const std::shared_ptr<NewRelicLogBatchEngine>& logBatchEngine() const { return logBatchEngine_; }

    // The process's log-service batcher: none for the local environment; otherwise one with the
    // environment's ingest key, the common attributes of the component, and its periodic flush started.
    // Prints a warning when the key is empty (the batcher then sends nothing).
    static std::shared_ptr<NewRelicLogBatchEngine> makeNewRelicLogBatchEngine(
        environment::Environment environment, const std::string& instanceId,
        const std::string& applicationVersion, logmeta::Component component, std::string endpointUrl,
        NewRelicLogBatchEngine::Dependencies dependencies);
    // The log-service maker of ServiceLogHandlers for a batcher: a NewRelicLogHandler with empty metadata
    // and the logger's label; empty without a batcher. `clock` gives the records' time (empty: the system's).
    static ServiceLogHandlers::Maker logServiceHandlers(std::shared_ptr<NewRelicLogBatchEngine> engine,
                                                        LogFormatter::Clock clock = {});

    // "<home>/Library/Logs/Tavit/TFM" of the running process, computed once.
    static const std::filesystem::path& logsRootDirectory();
    // The component's folder under a log root: "powerpoint-addin" or "app".
    static std::filesystem::path componentFolder(const std::filesystem::path& logsRoot,
                                                 logmeta::Component component);
    // "1.14.1.3967": marketing version, ".", build number.
    static std::string applicationVersion(const std::string& marketingVersion, int buildNumber);
    // The level of the service handlers: info in production, debug elsewhere.
    static platform::log::Level serviceLevel(environment::Environment environment);

    // Deletes the component's regular files last modified more than `days` days ago (in the current
    // calendar), printing what it does on standard output. Returns how many it deleted, or -1 when the
    // cut-off could not be computed or the folder could not be listed.
    static int cleanOldLogFiles(logmeta::Component component, int days);
    static int cleanOldLogFiles(const std::filesystem::path& folder, int days,
                                std::chrono::system_clock::time_point now);

  private:
    platform::log::Level level_;
    environment::Environment environment_;
    std::string osLogSubsystem_;
    LogFormatter consoleFormatter_;
    LogFormatter osLogFormatter_;
    LogFormatter fileFormatter_;
    std::shared_ptr<FileLogger> fileLogger_;
    std::shared_ptr<NewRelicLogBatchEngine> logBatchEngine_;
    ServiceLogHandlers services_;
};

}  // namespace tavit::common::logging
