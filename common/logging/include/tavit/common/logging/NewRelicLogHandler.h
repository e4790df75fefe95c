// The log-service handler behind every logger (the last of its list, only when the process has a
// batcher): turns each record into a LogEntry and hands it to the batcher in a background task of its
// own. The caller never waits for the network or the batcher.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "tavit/common/logging/DateFormatter.h"
#include "tavit/common/logging/LogEntry.h"
#include "tavit/common/logging/LogFormatter.h"
#include "tavit/common/logging/NewRelicLogBatchEngine.h"
#include "tavit/log/LogHandler.h"

namespace tavit::common::logging {

class NewRelicLogHandler final : public platform::log::BasicLogHandler {
  public:
    // `clock` gives the records' time; empty: the system clock.
    NewRelicLogHandler(platform::log::Level logLevel, platform::log::Metadata metadata, std::string label,
                       std::shared_ptr<NewRelicLogBatchEngine> logBatchEngine,
                       LogFormatter::Clock clock = {});

    const std::string& label() const { return label_; }
    const std::shared_ptr<NewRelicLogBatchEngine>& logBatchEngine() const { return logBatchEngine_; }

    void log(const platform::log::LogRecord& record) override;

    // The entry of a record at `now`: the handler's metadata under the record's, as text, with the
    // handler's label as `thread`. Text that is not UTF-8 is repaired (U+FFFD), as the wire needs it.
    LogEntry makeEntry(const platform::log::LogRecord& record,
                       std::chrono::system_clock::time_point now) const;

  private:
    std::string label_;
    std::shared_ptr<NewRelicLogBatchEngine> logBatchEngine_;
    LogFormatter::Clock clock_;
    DateFormatter iso8601_;
};

}  // namespace tavit::common::logging
