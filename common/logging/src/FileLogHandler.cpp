/*
 * Formats each record on the calling thread into a buffer taken from the FileLogger, and leaves
 * the disk write to that logger's background task.
 */
#include "tavit/common/logging/FileLogHandler.h"

namespace tavit::common::logging {

FileLogHandler::FileLogHandler(platform::log::Level logLevel, platform::log::Metadata metadata,
                               std::string label, std::shared_ptr<FileLogger> fileLogger,
                               std::optional<LogFormatter> logFormatter)
    : BasicLogHandler(logLevel, std::move(metadata)),
      label_(std::move(label)),
      fileLogger_(std::move(fileLogger)),
      logFormatter_(logFormatter ? std::make_shared<const LogFormatter>(std::move(*logFormatter)) : nullptr) {
}

void FileLogHandler::log(const platform::log::LogRecord& record) {
    FileLogger::LineBuffer line = fileLogger_->lineBuffer();
    // A buffer reused from an earlier batch was reset by writeBatch(): its text is empty, and
    // toConsole is false, which routes the line to the file.
    appendRecord(line->value.text, logFormatter_.get(), record, metadataSnapshot().get());
    fileLogger_->writeInBackground(std::move(line));
}

}  // namespace tavit::common::logging
