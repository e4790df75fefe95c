#include "tavit/log/LogHandler.h"

namespace tavit::platform::log {

std::optional<MetadataValue> LogHandler::metadataValue(const std::string& key) const {
    const Metadata all = metadata();
    const auto found = all.find(key);
    if (found == all.end()) {
        return std::nullopt;
    }
    return found->second;
}

void LogHandler::setMetadataValue(const std::string& key, std::optional<MetadataValue> value) {
    Metadata all = metadata();
    if (value) {
        all.insert_or_assign(key, std::move(*value));
    } else {
        all.erase(key);
    }
    setMetadata(std::move(all));
}

BasicLogHandler::BasicLogHandler(Level level, Metadata metadata)
    : level_(level), metadata_(std::move(metadata)) {}

Level BasicLogHandler::logLevel() const {
    return level_.load(std::memory_order_relaxed);
}

void BasicLogHandler::setLogLevel(Level level) {
    level_.store(level, std::memory_order_relaxed);
}

Metadata BasicLogHandler::metadata() const {
    std::lock_guard lock(mutex_);
    return metadata_;
}

void BasicLogHandler::setMetadata(Metadata metadata) {
    std::lock_guard lock(mutex_);
    metadata_ = std::move(metadata);
}

std::optional<MetadataValue> BasicLogHandler::metadataValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = metadata_.find(key);
    if (found == metadata_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void BasicLogHandler::setMetadataValue(const std::string& key, std::optional<MetadataValue> value) {
    std::lock_guard lock(mutex_);
    if (value) {
        metadata_.insert_or_assign(key, std::move(*value));
    } else {
        metadata_.erase(key);
    }
}

Metadata BasicLogHandler::mergedMetadata(const Metadata& perCall) const {
    Metadata merged = perCall;
    std::lock_guard lock(mutex_);
    // insert keeps the per-call value of a key present in both.
    merged.insert(metadata_.begin(), metadata_.end());
    return merged;
}

}  // namespace tavit::platform::log
