// Writes each record to the OS log as one public string, at the OS-log type of the record's level.
#pragma once

#include <optional>

#include "tavit/common/logging/LogFormatter.h"
#include "tavit/log/LogHandler.h"
#include "tavit/oslog/OsLog.h"

namespace tavit::common::logging {

class OSLogLogHandler final : public platform::log::BasicLogHandler {
  public:
    OSLogLogHandler(platform::log::Level logLevel, platform::log::Metadata metadata,
                    std::optional<LogFormatter> logFormatter, platform::oslog::OsLog osLogger);

    const platform::oslog::OsLog& osLogger() const { return osLogger_; }

    // trace, debug → debug; info, notice → default; warning → error; error, critical → fault.
    static platform::oslog::OsLogType osLogType(platform::log::Level level);

    void log(const platform::log::LogRecord& record) override;

  private:
    std::optional<LogFormatter> logFormatter_;
    platform::oslog::OsLog osLogger_;
};

}  // namespace tavit::common::logging
