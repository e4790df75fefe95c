#include "tavit/common/logging/ConsoleLogHandler.h"

namespace tavit::common::logging {

ConsoleLogHandler::ConsoleLogHandler(platform::log::Level logLevel, platform::log::Metadata metadata,
                                     std::string label, std::optional<LogFormatter> logFormatter,
                                     std::shared_ptr<FileLogger> writer)
    : BasicLogHandler(logLevel, std::move(metadata)),
      label_(std::move(label)),
      logFormatter_(logFormatter ? std::make_shared<const LogFormatter>(std::move(*logFormatter)) : nullptr),
      writer_(std::move(writer)) {}

void ConsoleLogHandler::log(const platform::log::LogRecord& record) {
    if (writer_) {
        writer_->writeInBackground(FileLogger::DeferredLine{record.copy(clockOf(logFormatter_.get())),
                                                            logFormatter_, metadataSnapshot(), true});
        return;
    }
    const std::shared_ptr<const platform::log::Metadata> own = metadataSnapshot();
    std::string line = logFormatter_
                           ? logFormatter_->format(record.level, record.message,
                                                   platform::log::mergeMetadata(own.get(), record.metadata),
                                                   record.file, record.function, record.line)
                           : std::string(record.message);
    line += '\n';
    // One write per line keeps the lines of concurrent loggers whole.
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace tavit::common::logging
