// The structured-logging front end: labelled loggers with seven levels and key/value metadata, writing
// through a handler that the process installs once (LoggingSystem::bootstrap).
//
// A logger compares the level before the message text is built; the lazy entries take callables so that
// a record that is not written costs no formatting at all.
#pragma once

#include <atomic>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace tavit::common::logger {

enum class Level { trace, debug, info, notice, warning, error, critical };

// Metadata values are text; a value that is not text is stored as its textual description.
using Metadata = std::map<std::string, std::string>;

// Receives every record at or above its level. Handlers are shared by the loggers made from them and
// must be thread-safe.
class LogHandler {
  public:
    virtual ~LogHandler() = default;

    virtual Level logLevel() const = 0;
    virtual void setLogLevel(Level level) = 0;

    // file: the source path as the compiler gives it; function: the function's signature text.
    virtual void log(Level level, const std::string& label, const std::string& message,
                     const Metadata& metadata, std::string_view file, std::string_view function,
                     unsigned line) = 0;
};

class Logger {
  public:
    // A logger whose handler the process's LoggingSystem makes for the label.
    explicit Logger(std::string label);
    Logger(std::string label, std::shared_ptr<LogHandler> handler);

    const std::string& label() const { return label_; }
    const std::shared_ptr<LogHandler>& handler() const { return handler_; }
    bool isEnabled(Level level) const { return handler_->logLevel() <= level; }

    void log(Level level, const std::string& message, const Metadata& metadata = {},
             std::source_location where = std::source_location::current()) const;

    void trace(const std::string& message, const Metadata& metadata = {},
               std::source_location where = std::source_location::current()) const {
        log(Level::trace, message, metadata, where);
    }
    void debug(const std::string& message, const Metadata& metadata = {},
               std::source_location where = std::source_location::current()) const {
        log(Level::debug, message, metadata, where);
    }
    void info(const std::string& message, const Metadata& metadata = {},
              std::source_location where = std::source_location::current()) const {
        log(Level::info, message, metadata, where);
    }
    void notice(const std::string& message, const Metadata& metadata = {},
                std::source_location where = std::source_location::current()) const {
        log(Level::notice, message, metadata, where);
    }
    void warning(const std::string& message, const Metadata& metadata = {},
                 std::source_location where = std::source_location::current()) const {
        log(Level::warning, message, metadata, where);
    }
    void error(const std::string& message, const Metadata& metadata = {},
               std::source_location where = std::source_location::current()) const {
        log(Level::error, message, metadata, where);
    }
    void critical(const std::string& message, const Metadata& metadata = {},
                  std::source_location where = std::source_location::current()) const {
        log(Level::critical, message, metadata, where);
    }

    // The system's lowest entry: logs at trace. Message and metadata are evaluated only when the handler
    // admits trace records.
    template <typename MessageFn, typename MetadataFn>
    requires std::invocable<MessageFn> && std::invocable<MetadataFn>
    void verbose(MessageFn&& message, MetadataFn&& metadata,
                 std::source_location where = std::source_location::current()) const {
        if (isEnabled(Level::trace)) {
            log(Level::trace, std::string(std::invoke(message)), Metadata(std::invoke(metadata)), where);
        }
    }
    template <typename MessageFn>
    requires std::invocable<MessageFn>
    void verbose(MessageFn&& message, std::source_location where = std::source_location::current()) const {
        if (isEnabled(Level::trace)) {
            log(Level::trace, std::string(std::invoke(message)), Metadata{}, where);
        }
    }

  private:
    std::string label_;
    std::shared_ptr<LogHandler> handler_;
};

// The factory of the handlers of loggers made by label. Until a factory is installed, loggers write info
// and above to standard error.
class LoggingSystem {
  public:
    using HandlerFactory = std::function<std::shared_ptr<LogHandler>(const std::string& label)>;

    // Installs the factory for loggers made from now on; loggers made earlier keep their handler.
    static void bootstrap(HandlerFactory factory);
    static std::shared_ptr<LogHandler> makeHandler(const std::string& label);
};

// Writes "<label> <level>: <message> [metadata]" lines to standard error.
class StderrLogHandler final : public LogHandler {
  public:
    explicit StderrLogHandler(Level level = Level::info) : level_(level) {}
    Level logLevel() const override { return level_.load(); }
    void setLogLevel(Level level) override { level_.store(level); }
    void log(Level level, const std::string& label, const std::string& message, const Metadata& metadata,
             std::string_view file, std::string_view function, unsigned line) override;

  private:
    std::atomic<Level> level_;
};

// Keeps every record in memory, for tests; thread-safe.
class CaptureLogHandler final : public LogHandler {
  public:
    struct Record {
        Level level;
        std::string label;
        std::string message;
        Metadata metadata;
        std::string file;
        std::string function;
        unsigned line;
    };

    explicit CaptureLogHandler(Level level = Level::trace) : level_(level) {}
    Level logLevel() const override;
    void setLogLevel(Level level) override;
    void log(Level level, const std::string& label, const std::string& message, const Metadata& metadata,
             std::string_view file, std::string_view function, unsigned line) override;

    std::vector<Record> records() const;

  private:
    mutable std::mutex mutex_;
    Level level_;
    std::vector<Record> records_;
};

}  // namespace tavit::common::logger
