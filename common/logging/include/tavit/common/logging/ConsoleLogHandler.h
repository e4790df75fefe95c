// Prints each record as one console line on standard output.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "tavit/common/logging/LogFormatter.h"
#include "tavit/log/LogHandler.h"

namespace tavit::common::logging {

class ConsoleLogHandler final : public platform::log::BasicLogHandler {
  public:
    // The label names the logger; it is not part of the lines.
    ConsoleLogHandler(platform::log::Level logLevel, platform::log::Metadata metadata, std::string label,
                      std::optional<LogFormatter> logFormatter);

    const std::string& label() const { return label_; }
    const std::optional<LogFormatter>& logFormatter() const { return logFormatter_; }

    void log(const platform::log::LogRecord& record) override;

  private:
    std::string label_;
    std::optional<LogFormatter> logFormatter_;
};

}  // namespace tavit::common::logging
