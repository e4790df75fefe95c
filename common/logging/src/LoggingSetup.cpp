#include "tavit/common/logging/LoggingSetup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "tavit/common/logging/ConsoleLogHandler.h"
#include "tavit/common/logging/FileLogHandler.h"
#include "tavit/common/logging/NewRelicLogHandler.h"
#include "tavit/common/logging/OSLogLogHandler.h"
#include "tavit/config/Deployment.h"
#include "tavit/log/LoggingSystem.h"
#include "tavit/log/WholeLines.h"
#include "tavit/oslog/OsLog.h"
#include "tavit/system/Locations.h"
#include "tavit/text/Codec.h"

namespace tavit::common::logging {

using platform::log::Level;

namespace {

// Only the start-up path sets it, so it needs no lock.
bool setUp = false;
// Written once, by setup() on the start-up path, before any reader can ask for it.
std::shared_ptr<const LoggingSetup> processSetup;

LogFormatter makeFormatter(const char* pattern, bool useEmoji, bool useSimpleLevel, Destination destination,
                           const LogFormatter::Clock& clock) {
    return LogFormatter{std::make_shared<const DateFormatter>(pattern), useEmoji, useSimpleLevel, destination,
                        clock};
}

void print(const std::string& line) {
    platform::log::write_whole_lines(stdout, line + "\n");
}

// A name or path the folder's listing gave (any program may have put a file there), as the log shows it.
std::string shown(const std::string& outside) {
    return platform::text::utf8_shown(outside);
}

}  // namespace

void LoggingSetup::setup(const LoggingStartValues& values) {
    setup(values, Options{});
}

void LoggingSetup::setup(const LoggingStartValues& values, Options options) {
    if (setUp) {
        print("ERROR: LoggingSetup.setup() can only be called once per app lifecycle.");
        std::fflush(stdout);
        return;
    }
    setUp = true;
    auto setup = std::make_shared<const LoggingSetup>(values, std::move(options));
    processSetup = setup;
    platform::log::LoggingSystem::bootstrap(
        [setup](const std::string& label) -> std::shared_ptr<platform::log::LogHandler> {
            return setup->makeLogHandler(label);
        });
}

std::shared_ptr<const LoggingSetup> LoggingSetup::current() {
    return processSetup;
}

LoggingSetup::LoggingSetup(const LoggingStartValues& values, Options options)
    : level_(logmeta::frontEndLevel(values.logLevel)),
      environment_(values.environment),
      osLogSubsystem_(values.osLogSubsystem),
      consoleFormatter_(makeFormatter("HH:mm:ss.SSS", true, true, Destination::console, options.clock)),
      // Its lines carry no time.
      osLogFormatter_(makeFormatter("HH:mm:ss.SSS", false, false, Destination::oslog, options.clock)),
      fileFormatter_(
          makeFormatter("yyyy-MM-dd HH:mm:ss.SSS Z", true, false, Destination::file, options.clock)),
      services_(std::move(options.services)) {
    const std::filesystem::path root =
        options.logsRootDirectory.empty() ? logsRootDirectory() : options.logsRootDirectory;
    const auto start = options.clock ? options.clock() : std::chrono::system_clock::now();
    fileLogger_ =
        std::make_shared<FileLogger>(values.component, root, start, osLogSubsystem_, options.background);
    if (options.logService && !services_.logService) {
        logBatchEngine_ = makeNewRelicLogBatchEngine(
            values.environment, values.instanceId,
            applicationVersion(values.marketingVersion, values.buildNumber), values.component,
            std::move(options.logService->endpointUrl), std::move(options.logService->dependencies));
        services_.logService = logServiceHandlers(logBatchEngine_, options.clock);
    }
}

std::shared_ptr<NewRelicLogBatchEngine> LoggingSetup::makeNewRelicLogBatchEngine(
    environment::Environment environment, const std::string& instanceId,
    const std::string& applicationVersion, logmeta::Component component, std::string endpointUrl,
    NewRelicLogBatchEngine::Dependencies dependencies) {
    if (environment == environment::Environment::local) {
        return nullptr;
    }
    const std::string_view licenseKey = environment == environment::Environment::production
                                            ? config::kLogIngestKeyProduction
                                            : config::kLogIngestKeyNonProduction;
    std::map<std::string, std::string> commonAttributes{
        {"instanceId", instanceId},
        {"applicationVersion", applicationVersion},
        {"platform", "mac"},
        {"application", component == logmeta::Component::addin ? "TavitPowerpointAddin" : "TavitForMac"},
    };
    auto engine =
        std::make_shared<NewRelicLogBatchEngine>(std::move(commonAttributes), std::move(endpointUrl),
                                                 std::string(licenseKey), std::move(dependencies));
    if (licenseKey.empty()) {
        print(
            "WARNING: The New Relic License Key is set to an empty string. No logs will be sent to the New "
            "Relic Logs API.");
        std::fflush(stdout);
    }
    engine->startPeriodicFlush();
    return engine;
}

ServiceLogHandlers::Maker LoggingSetup::logServiceHandlers(std::shared_ptr<NewRelicLogBatchEngine> engine,
                                                           LogFormatter::Clock clock) {
    if (!engine) {
        return {};
    }
    return [engine, clock](const std::string& label,
                           Level level) -> std::shared_ptr<platform::log::LogHandler> {
        return std::make_shared<NewRelicLogHandler>(level, platform::log::Metadata{}, label, engine, clock);
    };
}

std::shared_ptr<platform::log::MultiplexLogHandler> LoggingSetup::makeLogHandler(
    const std::string& label) const {
    std::vector<std::shared_ptr<platform::log::LogHandler>> handlers;
    handlers.push_back(std::make_shared<ConsoleLogHandler>(level_, platform::log::Metadata{}, label,
                                                           consoleFormatter_, fileLogger_));
    handlers.push_back(std::make_shared<OSLogLogHandler>(level_, platform::log::Metadata{}, osLogFormatter_,
                                                         platform::oslog::OsLog(osLogSubsystem_, label)));
    handlers.push_back(std::make_shared<FileLogHandler>(level_, platform::log::Metadata{}, label, fileLogger_,
                                                        fileFormatter_));
    for (const auto* maker : {&services_.crashReport, &services_.logService}) {
        if (*maker) {
            if (auto handler = (*maker)(label, serviceLevel(environment_))) {
                handlers.push_back(std::move(handler));
            }
        }
    }
    return std::make_shared<platform::log::MultiplexLogHandler>(std::move(handlers));
}

const std::filesystem::path& LoggingSetup::logsRootDirectory() {
    static const std::filesystem::path root =
        platform::system::Locations::process().home() / "Library" / "Logs" / "Tavit" / "TFM";
    return root;
}

std::filesystem::path LoggingSetup::componentFolder(const std::filesystem::path& logsRoot,
                                                    logmeta::Component component) {
    return logsRoot / std::string(logmeta::rawValue(component));
}

std::string LoggingSetup::applicationVersion(const std::string& marketingVersion, int buildNumber) {
    return marketingVersion + "." + std::to_string(buildNumber);
}

Level LoggingSetup::serviceLevel(environment::Environment environment) {
    return environment == environment::Environment::production ? Level::info : Level::debug;
}

int LoggingSetup::cleanOldLogFiles(logmeta::Component component, int days) {
    return cleanOldLogFiles(componentFolder(logsRootDirectory(), component), days,
                            std::chrono::system_clock::now());
}

int LoggingSetup::cleanOldLogFiles(const std::filesystem::path& folder, int days,
                                   std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // The cut-off is `days` calendar days back in local time, so a change of daylight-saving time in
    // between keeps the time of day.
    ::tzset();
    const auto nowSeconds = floor<seconds>(now);
    const std::time_t nowTime = static_cast<std::time_t>(nowSeconds.time_since_epoch().count());
    std::tm local{};
    if (::localtime_r(&nowTime, &local) == nullptr) {
        return -1;
    }
    local.tm_mday -= days;
    local.tm_isdst = -1;
    errno = 0;
    const std::time_t cutoffTime = std::mktime(&local);
    if (cutoffTime == static_cast<std::time_t>(-1) && errno != 0) {
        return -1;
    }
    const auto cutoff = system_clock::from_time_t(cutoffTime) + (now - nowSeconds);

    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    if (error) {
        print("ERROR: Unable to delete old log files from directory '" + shown(folder.string()) +
              "': ERROR=" + error.message());
        std::fflush(stdout);
        return -1;
    }
    int deleted = 0;
    for (const auto& entry : listing) {
        const std::string name = entry.path().filename().string();
        const std::filesystem::path path = folder / name;
        struct stat attributes {};
        if (::lstat(path.c_str(), &attributes) != 0) {
            print("ERROR: Unable to delete the '" + shown(name) +
                  "' log file: ERROR=" + std::error_code(errno, std::generic_category()).message());
            continue;
        }
        // Folders and symbolic links stay.
        if (!S_ISREG(attributes.st_mode)) {
            continue;
        }
        const auto modified = system_clock::time_point(duration_cast<system_clock::duration>(
            seconds(attributes.st_mtim.tv_sec) + nanoseconds(attributes.st_mtim.tv_nsec)));
        if (modified >= cutoff) {
            continue;
        }
        print("DEBUG: Deleting file at " + shown(path.string()) + ".");
        if (!std::filesystem::remove(path, error)) {
            print("ERROR: Unable to delete the '" + shown(name) + "' log file: ERROR=" +
                  (error ? error.message() : std::string("No such file or directory")));
            continue;
        }
        ++deleted;
    }
    print("INFO: Cleanup deleted " + std::to_string(deleted) + " log files.");
    std::fflush(stdout);
    return deleted;
}

}  // namespace tavit::common::logging
