/*
 * Copies each record's borrowed views into owned strings, so that tests can read them after the
 * log call returns.
 */
#include "tavit/log/CaptureLogHandler.h"

namespace tavit::platform::log {

void CaptureLogHandler::log(const LogRecord& record) {
    Record kept{record.level,
                std::string(record.message),
                mergedMetadata(record.metadata),
                std::string(record.file),
                std::string(record.function),
                record.line};
    // Taken after the copying, so threads wait only for the append.
    std::lock_guard lock(recordsMutex_);
    records_.push_back(std::move(kept));
}

std::vector<CaptureLogHandler::Record> CaptureLogHandler::records() const {
    std::lock_guard lock(recordsMutex_);
    return records_;
}

}  // namespace tavit::platform::log
