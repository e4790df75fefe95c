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

RecordCopy::RecordCopy(Level level, std::chrono::system_clock::time_point date, std::string_view message,
                       const Metadata& metadata, std::string_view fileName, std::string_view function,
                       unsigned line)
    : date_(date),
      metadata_(metadata.empty() ? nullptr : std::make_unique<const Metadata>(metadata)),
      messageLength_(static_cast<std::uint32_t>(message.size())),
      fileNameLength_(static_cast<std::uint32_t>(fileName.size())),
      line_(line),
      level_(level) {
    texts_.reserve(message.size() + fileName.size() + function.size());
    texts_.append(message).append(fileName).append(function);
}

const Metadata& RecordCopy::metadata() const {
    static const Metadata kNone;
    return metadata_ ? *metadata_ : kNone;
}

const std::shared_ptr<const RecordCopy>& LogRecord::copy(const Clock& now) const {
    if (!shared) {
        const std::size_t slash = file.find_last_of('/');
        shared = std::make_shared<const RecordCopy>(
            level, now ? now() : std::chrono::system_clock::now(), message, metadata,
            slash == std::string_view::npos ? file : file.substr(slash + 1), function, line);
    }
    return shared;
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
    const std::shared_ptr<const Metadata> own = metadataSnapshot();
    return mergeMetadata(own.get(), perCall);
}

std::shared_ptr<const Metadata> BasicLogHandler::metadataSnapshot() const {
    std::lock_guard lock(mutex_);
    return metadata_->empty() ? nullptr : metadata_;
}

Metadata mergeMetadata(const Metadata* own, const Metadata& perCall) {
    Metadata merged = perCall;
    if (own != nullptr) {
        // insert keeps the per-call value of a key present in both.
        merged.insert(own->begin(), own->end());
    }
    return merged;
}

}  // namespace tavit::platform::log
