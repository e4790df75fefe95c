/*
 * Makes several handlers act as one: writes go to each, and reads combine their answers. The
 * lowest level is reported so that a record wanted by a single handler gets through a check
 * against it; log() then filters again per handler.
 */
#include "tavit/log/MultiplexLogHandler.h"

namespace tavit::platform::log {

MultiplexLogHandler::MultiplexLogHandler(std::vector<std::shared_ptr<LogHandler>> handlers)
    : handlers_(std::move(handlers)) {}

Level MultiplexLogHandler::logLevel() const {
    // With no handler nothing is ever wanted.
    Level lowest = Level::critical;
    bool any = false;
    for (const auto& handler : handlers_) {
        const Level level = handler->logLevel();
        if (!any || level < lowest) {
            lowest = level;
        }
        any = true;
    }
    return lowest;
}

// Differences between the handlers' levels are lost here.
void MultiplexLogHandler::setLogLevel(Level level) {
    for (const auto& handler : handlers_) {
        handler->setLogLevel(level);
    }
}

Metadata MultiplexLogHandler::metadata() const {
    Metadata all;
    for (const auto& handler : handlers_) {
        const Metadata own = handler->metadata();
        // insert() keeps a key already present, so on a duplicate the earlier handler wins, as it
        // does in metadataValue().
        all.insert(own.begin(), own.end());
    }
    return all;
}

void MultiplexLogHandler::setMetadata(Metadata metadata) {
    for (const auto& handler : handlers_) {
        // Passed as a copy: moving it would leave nothing for the handlers after the first.
        handler->setMetadata(metadata);
    }
}

std::optional<MetadataValue> MultiplexLogHandler::metadataValue(const std::string& key) const {
    for (const auto& handler : handlers_) {
        if (auto value = handler->metadataValue(key)) {
            return value;
        }
    }
    return std::nullopt;
}

void MultiplexLogHandler::setMetadataValue(const std::string& key, std::optional<MetadataValue> value) {
    for (const auto& handler : handlers_) {
        handler->setMetadataValue(key, value);
    }
}

void MultiplexLogHandler::log(const LogRecord& record) {
    for (const auto& handler : handlers_) {
        // The level reported outside may be another handler's, so this one may not want the
        // record.
        if (handler->logLevel() <= record.level) {
            handler->log(record);
        }
    }
}

}  // namespace tavit::platform::log
