// Hands each record's file line to the process's FileLogger. The line is formatted on the caller's thread;
// the file logger's background task writes it, and the caller does not wait for it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tavit/common/logging/FileLogger.h"
#include "tavit/common/logging/LogFormatter.h"
#include "tavit/log/LogHandler.h"

namespace tavit::common::logging {

class FileLogHandler final : public platform::log::BasicLogHandler {
  public:
    FileLogHandler(platform::log::Level logLevel, platform::log::Metadata metadata, std::string label,
                   std::shared_ptr<FileLogger> fileLogger, std::optional<LogFormatter> logFormatter);

    const std::string& label() const { return label_; }
    const std::shared_ptr<FileLogger>& fileLogger() const { return fileLogger_; }

    void log(const platform::log::LogRecord& record) override;

  private:
    std::string label_;
    std::shared_ptr<FileLogger> fileLogger_;
    std::shared_ptr<const LogFormatter> logFormatter_;
};

}  // namespace tavit::common::logging
