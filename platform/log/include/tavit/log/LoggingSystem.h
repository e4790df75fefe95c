// The process's factory of log handlers: every labelled logger made with Logger(label) asks it for its
// handler. It is registered once per process; until then loggers write info and above to standard error.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tavit/log/LogHandler.h"

namespace tavit::platform::log {

class LoggingSystem {
  public:
    using HandlerFactory = std::function<std::shared_ptr<LogHandler>(const std::string& label)>;

    // Registers the factory for the loggers made from now on; loggers made earlier keep their handler.
    // Only the first registration of the process takes effect: a later one is refused and returns false.
    static bool bootstrap(HandlerFactory factory);
    // A handler for a new logger: the factory's, or a standard-error handler before any registration.
    static std::shared_ptr<LogHandler> makeHandler(const std::string& label);
};

// Writes "<label> <level>: <message> [metadata]" lines to standard error.
class StderrLogHandler final : public BasicLogHandler {
  public:
    explicit StderrLogHandler(std::string label, Level level = Level::info)
        : BasicLogHandler(level), label_(std::move(label)) {}
    void log(const LogRecord& record) override;

  private:
    std::string label_;
};

}  // namespace tavit::platform::log
