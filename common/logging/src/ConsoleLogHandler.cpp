/*
 * Formats each record into one console line, which goes to standard output either through a
 * FileLogger's background queue or, with no writer, directly on the calling thread.
 */
#include "tavit/common/logging/ConsoleLogHandler.h"

#include "tavit/log/WholeLines.h"
#include "tavit/text/Codec.h"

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
        FileLogger::LineBuffer line = writer_->lineBuffer();
        // Reused buffers come back with this flag false, and writeBatch() would then append the
        // line to the log file instead of standard output.
        line->value.toConsole = true;
        appendRecord(line->value.text, logFormatter_.get(), record, metadataSnapshot().get());
        // No UTF-8 repair or newline on this path: writeBatch() adds both when it copies the text.
        writer_->writeInBackground(std::move(line));
        return;
    }
    std::string line;
    appendRecord(line, logFormatter_.get(), record, metadataSnapshot().get());
    platform::text::make_utf8_shown(line);
    line += '\n';
    // One write per line keeps the lines of concurrent loggers whole.
    platform::log::write_whole_lines(stdout, line);
}

}  // namespace tavit::common::logging
