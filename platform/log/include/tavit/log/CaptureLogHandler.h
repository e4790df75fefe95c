// Keeps every record it receives in memory, for tests. Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "tavit/log/LogHandler.h"

namespace tavit::platform::log {

class CaptureLogHandler final : public BasicLogHandler {
  public:
    struct Record {
        Level level;
        std::string message;
        // The handler's metadata merged with the call's.
        Metadata metadata;
        std::string file;
        std::string function;
        unsigned line;
    };

    explicit CaptureLogHandler(Level level = Level::trace) : BasicLogHandler(level) {}

    void log(const LogRecord& record) override;
    std::vector<Record> records() const;

  private:
    mutable std::mutex recordsMutex_;
    std::vector<Record> records_;
};

}  // namespace tavit::platform::log
