#include "tavit/common/logging/FileLogHandler.h"

namespace tavit::common::logging {

FileLogHandler::FileLogHandler(platform::log::Level logLevel, platform::log::Metadata metadata,
                               std::string label, std::shared_ptr<FileLogger> fileLogger,
                               std::optional<LogFormatter> logFormatter)
    : BasicLogHandler(logLevel, std::move(metadata)),
      label_(std::move(label)),
      fileLogger_(std::move(fileLogger)),
      logFormatter_(std::move(logFormatter)) {}

void FileLogHandler::log(const platform::log::LogRecord& record) {
    fileLogger_->writeInBackground(formatRecord(logFormatter_, record, mergedMetadata(record.metadata)));
}

}  // namespace tavit::common::logging
