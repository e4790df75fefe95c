/*
 * Turns each log record into an entry and queues it on the batch engine. log() reads the time and
 * passes it with the record to makeEntry(), which merges the metadata and fills in the entry.
 * Metadata, message, file and function texts go through wellFormed(); the level name and the label
 * are taken as they are.
 */
#include "tavit/common/logging/NewRelicLogHandler.h"

#include "tavit/text/Codec.h"

namespace tavit::common::logging {

namespace {

// As the file's lines show it.
std::string wellFormed(std::string_view text) {
    return platform::text::utf8_shown(text);
}

}  // namespace

NewRelicLogHandler::NewRelicLogHandler(platform::log::Level logLevel, platform::log::Metadata metadata,
                                       std::string label,
                                       std::shared_ptr<NewRelicLogBatchEngine> logBatchEngine,
                                       LogFormatter::Clock clock)
    : BasicLogHandler(logLevel, std::move(metadata)),
      label_(std::move(label)),
      logBatchEngine_(std::move(logBatchEngine)),
      clock_(std::move(clock)),
      iso8601_("yyyy-MM-dd'T'HH:mm:ssZZZZZ") {}

void NewRelicLogHandler::log(const platform::log::LogRecord& record) {
    // An empty clock_ falls back to the system clock. The time is read once, so both timestamps of
    // an entry describe the same instant.
    const auto now = clock_ ? clock_() : std::chrono::system_clock::now();
    logBatchEngine_->appendInBackground(makeEntry(record, now));
}

LogEntry NewRelicLogHandler::makeEntry(const platform::log::LogRecord& record,
                                       std::chrono::system_clock::time_point now) const {
    LogEntry entry;
    for (const auto& [key, value] : mergedMetadata(record.metadata)) {
        entry.attributes.context.emplace(wellFormed(key), wellFormed(value.description()));
    }
    entry.attributes.level = std::string(platform::log::levelName(record.level));
    entry.attributes.iso8601Timestamp = iso8601_.string(now);
    // The cast drops the part below a millisecond: 1.2345 s after the epoch becomes 1234.
    entry.timestamp = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    entry.message = wellFormed(record.message);
    entry.attributes.file = wellFormed(record.file);
    entry.attributes.function = wellFormed(record.function);
    entry.attributes.line = record.line;
    // This is the label given at construction, not an id of the calling thread.
    entry.attributes.thread = label_;
    return entry;
}

}  // namespace tavit::common::logging
