#include "tavit/common/logging/ConsoleLogHandler.h"

namespace tavit::common::logging {

ConsoleLogHandler::ConsoleLogHandler(platform::log::Level logLevel, platform::log::Metadata metadata,
                                     std::string label, std::optional<LogFormatter> logFormatter)
    : BasicLogHandler(logLevel, std::move(metadata)),
      label_(std::move(label)),
      logFormatter_(std::move(logFormatter)) {}

void ConsoleLogHandler::log(const platform::log::LogRecord& record) {
    std::string line = formatRecord(logFormatter_, record, mergedMetadata(record.metadata));
    line += '\n';
    // One write per line keeps the lines of concurrent loggers whole.
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace tavit::common::logging
