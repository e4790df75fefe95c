/*
 * Gives a label a handler, from the process-wide factory unless the caller supplies one, and turns
 * each enabled message into a record for it.
 */
#include "tavit/log/Logger.h"

#include "tavit/log/LoggingSystem.h"

namespace tavit::platform::log {

Logger::Logger(std::string label) : label_(std::move(label)), handler_(LoggingSystem::makeHandler(label_)) {}

Logger::Logger(std::string label, std::shared_ptr<LogHandler> handler)
    : label_(std::move(label)), handler_(std::move(handler)) {}

void Logger::log(Level level, LogMessage message, const Metadata& metadata, LogSite site) const {
    if (!isEnabled(level)) {
        return;
    }
    // Declared outside the call so that text resolved into it lasts until the handler returns.
    std::string storage;
    handler_->log(
        LogRecord{level, message.resolve(storage), metadata, site.file(), site.function(), site.line()});
}

}  // namespace tavit::platform::log
