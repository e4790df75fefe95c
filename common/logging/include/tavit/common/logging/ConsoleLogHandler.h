// Prints each record as one console line on standard output.
//
// The line is built on the caller's thread. Without a writer it is printed there too; with one (the set-up
// gives its file logger), the writer prints it on its own thread, in the order of the calls.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "tavit/common/logging/FileLogger.h"
#include "tavit/common/logging/LogFormatter.h"
#include "tavit/log/LogHandler.h"

namespace tavit::common::logging {

class ConsoleLogHandler final : public platform::log::BasicLogHandler {
  public:
    // The label names the logger; it is not part of the lines.
    ConsoleLogHandler(platform::log::Level logLevel, platform::log::Metadata metadata, std::string label,
                      std::optional<LogFormatter> logFormatter, std::shared_ptr<FileLogger> writer = nullptr);

    const std::string& label() const { return label_; }
    // Null without a formatter (the line is the message).
    const LogFormatter* logFormatter() const { return logFormatter_.get(); }
    const std::shared_ptr<FileLogger>& writer() const { return writer_; }

    void log(const platform::log::LogRecord& record) override;

  private:
    std::string label_;
    std::shared_ptr<const LogFormatter> logFormatter_;
    std::shared_ptr<FileLogger> writer_;
};

}  // namespace tavit::common::logging
