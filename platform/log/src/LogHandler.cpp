/*
 * Keeps a handler's metadata as an immutable map behind a shared pointer, which every change
 * replaces under the mutex. A snapshot therefore stays as it was while later changes go to a new
 * map. The level is a separate atomic that needs no lock.
 */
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
    : level_(level), metadata_(std::make_shared<const Metadata>(std::move(metadata))) {}

Level BasicLogHandler::logLevel() const {
    return level_.load(std::memory_order_relaxed);
}

void BasicLogHandler::setLogLevel(Level level) {
    level_.store(level, std::memory_order_relaxed);
}

Metadata BasicLogHandler::metadata() const {
    std::lock_guard lock(mutex_);
    return *metadata_;
}

void BasicLogHandler::setMetadata(Metadata metadata) {
    // Allocated before the lock is taken, to keep the locked part short.
    auto replacement = std::make_shared<const Metadata>(std::move(metadata));
    std::lock_guard lock(mutex_);
    metadata_ = std::move(replacement);
}

std::optional<MetadataValue> BasicLogHandler::metadataValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = metadata_->find(key);
    if (found == metadata_->end()) {
        return std::nullopt;
    }
    return found->second;
}

void BasicLogHandler::setMetadataValue(const std::string& key, std::optional<MetadataValue> value) {
    // Held from the copy to the replacement, so that two threads setting different keys both keep
    // their entries.
    std::lock_guard lock(mutex_);
    auto replacement = std::make_shared<Metadata>(*metadata_);
    if (value) {
        replacement->insert_or_assign(key, std::move(*value));
    } else {
        replacement->erase(key);
    }
    metadata_ = std::move(replacement);
}

Metadata BasicLogHandler::mergedMetadata(const Metadata& perCall) const {
    // This pointer keeps the map alive while it is read without the lock, even if a setter
    // replaces it meanwhile.
    const std::shared_ptr<const Metadata> own = metadataSnapshot();
    return mergeMetadata(own.get(), perCall);
}

std::shared_ptr<const Metadata> BasicLogHandler::metadataSnapshot() const {
    std::lock_guard lock(mutex_);
    return metadata_->empty() ? nullptr : metadata_;
}

Metadata mergeMetadata(const Metadata* own, const Metadata& perCall) {
    // Own {a: 1, b: 2} with per-call {b: 3} gives {a: 1, b: 3}.
    Metadata merged = perCall;
    if (own != nullptr) {
        // insert keeps the per-call value of a key present in both.
        merged.insert(own->begin(), own->end());
    }
    return merged;
}

}  // namespace tavit::platform::log
