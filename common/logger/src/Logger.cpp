/*
 * Routes log records from loggers to handlers. A logger gets its handler at construction, from the
 * installed factory or else a standard error fallback, and keeps it. Each record is checked
 * against that handler's level before it is passed on; the handlers here do not check again.
 */
#include "tavit/common/logger/Logger.h"

#include <cstdio>

namespace tavit::common::logger {

namespace {

// Function-local statics exist as soon as they are first used, so a logger made during another
// file's static initialisation finds them ready.
std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

LoggingSystem::HandlerFactory& factory() {
    static LoggingSystem::HandlerFactory installed;
    return installed;
}

const char* levelName(Level level) {
    switch (level) {
        case Level::trace:
            return "trace";
        case Level::debug:
            return "debug";
        case Level::info:
            return "info";
        case Level::notice:
            return "notice";
        case Level::warning:
            return "warning";
        case Level::error:
            return "error";
        case Level::critical:
            return "critical";
    }
    return "unknown";
}

}  // namespace

// Reads label_, not the parameter, which has been moved from; this relies on label_ being declared
// before handler_.
Logger::Logger(std::string label) : label_(std::move(label)), handler_(LoggingSystem::makeHandler(label_)) {}

Logger::Logger(std::string label, std::shared_ptr<LogHandler> handler)
    : label_(std::move(label)), handler_(std::move(handler)) {}

void Logger::log(Level level, const std::string& message, const Metadata& metadata,
                 std::source_location where) const {
    if (isEnabled(level)) {
        handler_->log(level, label_, message, metadata, where.file_name(), where.function_name(),
                      where.line());
    }
}

void LoggingSystem::bootstrap(HandlerFactory newFactory) {
    std::lock_guard lock(factoryMutex());
    factory() = std::move(newFactory);
}

std::shared_ptr<LogHandler> LoggingSystem::makeHandler(const std::string& label) {
    HandlerFactory current;
    {
        // Only the copy is made under the lock. The factory runs outside it, so it may create
        // loggers itself without deadlocking on this non-recursive mutex.
        std::lock_guard lock(factoryMutex());
        current = factory();
    }
    // No factory, or one that returns null, leads to the fallback, so the result is never null.
    if (current) {
        if (auto handler = current(label)) {
            return handler;
        }
    }
    return std::make_shared<StderrLogHandler>();
}

void StderrLogHandler::log(Level level, const std::string& label, const std::string& message,
                           const Metadata& metadata, std::string_view, std::string_view, unsigned) {
    std::string line = label + " " + levelName(level) + ": " + message;
    if (!metadata.empty()) {
        line += " [";
        bool first = true;
        // The map iterates in key order: label "net" at info with b=2 and a=1 gives "net info: up
        // [a=1, b=2]".
        for (const auto& [key, value] : metadata) {
            line += (first ? "" : ", ") + key + "=" + value;
            first = false;
        }
        line += "]";
    }
    line += "\n";
    std::fputs(line.c_str(), stderr);
}

Level CaptureLogHandler::logLevel() const {
    std::lock_guard lock(mutex_);
    return level_;
}

void CaptureLogHandler::setLogLevel(Level level) {
    std::lock_guard lock(mutex_);
    level_ = level;
}

void CaptureLogHandler::log(Level level, const std::string& label, const std::string& message,
                            const Metadata& metadata, std::string_view file, std::string_view function,
                            unsigned line) {
    std::lock_guard lock(mutex_);
    // The file and function views are copied into strings, so a record does not depend on the
    // caller's storage.
    records_.push_back(
        Record{level, label, message, metadata, std::string(file), std::string(function), line});
}

std::vector<CaptureLogHandler::Record> CaptureLogHandler::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

}  // namespace tavit::common::logger
