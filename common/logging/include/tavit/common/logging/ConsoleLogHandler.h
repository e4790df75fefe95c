// Prints each record as one console line on standard output.
//
// Without a writer the line is built and printed on the caller's thread. With one (the set-up gives its
// file logger), the caller only hands over the record copied out of the call, and the writer formats and
// prints the line on its own thread, in the order of the calls.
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
