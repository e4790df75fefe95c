// The log-service handlers of a process whose batcher can change: logging is set up once per process and
// its loggers keep the handlers they were made with, while a library that is connected again gets a new
// batcher each time. Every handler the relay makes hands its records to the batcher attached now; with
// none attached a record goes nowhere. Thread-safe.
#pragma once

#include <memory>

#include "tavit/common/logging/LogFormatter.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/common/logging/NewRelicLogBatchEngine.h"

namespace tavit::common::logging {

class LogServiceRelay {
  public:
    LogServiceRelay();

    // Records from now on go to `engine` (none: nowhere).
    void attach(std::shared_ptr<NewRelicLogBatchEngine> engine);
    // The log-service maker to set up logging with; `clock` gives the records' time.
    ServiceLogHandlers::Maker maker(LogFormatter::Clock clock = {}) const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tavit::common::logging
