#include "tavit/common/logging/OSLogLogHandler.h"

#include "tavit/text/Codec.h"

namespace tavit::common::logging {

using platform::log::Level;
using platform::oslog::OsLogType;

OSLogLogHandler::OSLogLogHandler(Level logLevel, platform::log::Metadata metadata,
                                 std::optional<LogFormatter> logFormatter, platform::oslog::OsLog osLogger)
    : BasicLogHandler(logLevel, std::move(metadata)),
      logFormatter_(std::move(logFormatter)),
      osLogger_(std::move(osLogger)) {}

OsLogType OSLogLogHandler::osLogType(Level level) {
    switch (level) {
        case Level::trace:
        case Level::debug:
            return OsLogType::Debug;
        case Level::info:
        case Level::notice:
            return OsLogType::Default;
        case Level::warning:
            return OsLogType::Error;
        case Level::error:
        case Level::critical:
            return OsLogType::Fault;
    }
    return OsLogType::Default;
}

void OSLogLogHandler::log(const platform::log::LogRecord& record) {
    const OsLogType type = osLogType(record.level);
    // A type the OS log has disabled is not written, and its line is not built.
    if (!osLogger_.IsEnabled(type)) {
        return;
    }
    // The journal ends a text at its first NUL: the line is shown as the file's lines are (text::utf8_shown).
    // An OS-log line shows no metadata: none is merged for it. It is written into a buffer the sink kept
    // from a record sent before.
    if (logFormatter_ && logFormatter_->destination == Destination::oslog) {
        osLogger_.WriteWith(type, platform::oslog::MessageWriter{
                                      [](std::string& out, const void* context) {
                                          const std::size_t start = out.size();
                                          appendOsLogLine(
                                              out, *static_cast<const platform::log::LogRecord*>(context));
                                          platform::text::make_utf8_shown(out, start);
                                      },
                                      &record});
        return;
    }
    std::string line = formatRecord(logFormatter_, record, mergedMetadata(record.metadata));
    platform::text::make_utf8_shown(line);
    osLogger_.WriteMessage(type, std::move(line));
}

}  // namespace tavit::common::logging
