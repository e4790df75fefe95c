/*
 * Holds one process-wide handler factory, accepted once, and asks it for a handler per label,
 * falling back to standard error. A handler made before bootstrap() is not replaced by it, so
 * bootstrap() belongs before the first logger.
 */
#include "tavit/log/LoggingSystem.h"

#include <cstdio>
#include <mutex>

#include "tavit/log/WholeLines.h"

namespace tavit::platform::log {

namespace {

struct Registration {
    std::mutex mutex;
    LoggingSystem::HandlerFactory factory;
};

Registration& registration() {
    static Registration instance;
    return instance;
}

}  // namespace

bool LoggingSystem::bootstrap(HandlerFactory factory) {
    Registration& current = registration();
    std::lock_guard lock(current.mutex);
    // Refusing an empty factory leaves the slot open: a later call with a real one still succeeds.
    if (current.factory || !factory) {
        return false;
    }
    current.factory = std::move(factory);
    return true;
}

std::shared_ptr<LogHandler> LoggingSystem::makeHandler(const std::string& label) {
    // Copied so that it runs with the mutex released; a factory that itself creates a logger would
    // otherwise lock the mutex twice on one thread.
    HandlerFactory factory;
    {
        Registration& current = registration();
        std::lock_guard lock(current.mutex);
        factory = current.factory;
    }
    if (factory) {
        if (auto handler = factory(label)) {
            return handler;
        }
    }
    return std::make_shared<StderrLogHandler>(label);
}

void StderrLogHandler::log(const LogRecord& record) {
    std::string line = label_ + " " + std::string(levelName(record.level)) + ": ";
    line.append(record.message);
    const Metadata all = mergedMetadata(record.metadata);
    if (!all.empty()) {
        line += " [";
        bool first = true;
        for (const auto& [key, value] : all) {
            line += (first ? "" : ", ") + key + "=" + value.description();
            first = false;
        }
        line += "]";
    }
    line += "\n";
    write_whole_lines(stderr, line);
}

}  // namespace tavit::platform::log
