// The OAuth2 library's own logging: levels, the logger protocol every client holds (optionally), a logger
// that prints to standard output, and OAuth2Log, the one way the library writes a line: every line passes
// through the client's redaction (OAuth2Redaction.h) before any logger sees it. A message is a producer run
// only when the line is written, so a dropped message, or one with no logger to go to, is never built.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavit::addin::oauth2 {

enum class OAuth2LogLevel : int {
    trace = 0,
    debug = 1,
    warn = 2,
    // Only a logger's threshold, never the level of a message.
    off = 3,
};

// 0 to 3; nothing for other values.
std::optional<OAuth2LogLevel> makeOAuth2LogLevel(int rawValue);
// "Trace", "Debug", "Warn!", "-/-".
std::string_view description(OAuth2LogLevel level);

using OAuth2LogMessage = std::function<std::string()>;

class OAuth2Logger {
  public:
    virtual ~OAuth2Logger() = default;

    // The threshold: messages below it are dropped.
    virtual OAuth2LogLevel level() const = 0;

    // By default: nothing at threshold off or below the threshold; otherwise "[<level>] <module>: <message>"
    // and a line feed on standard output.
    virtual void log(OAuth2LogLevel level, std::optional<std::string_view> module,
                     std::optional<std::string_view> filename, std::optional<int> line,
                     std::optional<std::string_view> function, const OAuth2LogMessage& msg);

    void trace(std::optional<std::string_view> module, std::optional<std::string_view> filename,
               std::optional<int> line, std::optional<std::string_view> function,
               const OAuth2LogMessage& msg) {
        log(OAuth2LogLevel::trace, module, filename, line, function, msg);
    }
    void debug(std::optional<std::string_view> module, std::optional<std::string_view> filename,
               std::optional<int> line, std::optional<std::string_view> function,
               const OAuth2LogMessage& msg) {
        log(OAuth2LogLevel::debug, module, filename, line, function, msg);
    }
    void warn(std::optional<std::string_view> module, std::optional<std::string_view> filename,
              std::optional<int> line, std::optional<std::string_view> function,
              const OAuth2LogMessage& msg) {
        log(OAuth2LogLevel::warn, module, filename, line, function, msg);
    }
};

class OAuth2DebugLogger : public OAuth2Logger {
  public:
    explicit OAuth2DebugLogger(OAuth2LogLevel level = OAuth2LogLevel::debug) : level_(level) {}

    OAuth2LogLevel level() const override { return level_; }
    void setLevel(OAuth2LogLevel level) { level_ = level; }

  private:
    OAuth2LogLevel level_;
};

// What blanks the secrets of a text: a client, which knows the secrets it holds and has sent.
class OAuth2TextRedactor {
  public:
    virtual std::string redact(std::string_view text) const = 0;

  protected:
    ~OAuth2TextRedactor() = default;
};

// A logger as the library writes to it: each line is redacted, by `redactor` (a client, which outlives the
// OAuth2Log) or, without one, by the shapes secrets take, before the logger sees it. The library's log
// macros take nothing else.
class OAuth2Log {
  public:
    explicit OAuth2Log(std::shared_ptr<OAuth2Logger> logger, const OAuth2TextRedactor* redactor = nullptr)
        : logger_(std::move(logger)), redactor_(redactor) {}

    explicit operator bool() const { return logger_ != nullptr; }

    void write(OAuth2LogLevel level, std::optional<std::string_view> module,
               std::optional<std::string_view> filename, std::optional<int> line,
               std::optional<std::string_view> function, const OAuth2LogMessage& msg) const;
    void trace(std::optional<std::string_view> module, std::optional<std::string_view> filename,
               std::optional<int> line, std::optional<std::string_view> function,
               const OAuth2LogMessage& msg) const {
        write(OAuth2LogLevel::trace, module, filename, line, function, msg);
    }
    void debug(std::optional<std::string_view> module, std::optional<std::string_view> filename,
               std::optional<int> line, std::optional<std::string_view> function,
               const OAuth2LogMessage& msg) const {
        write(OAuth2LogLevel::debug, module, filename, line, function, msg);
    }
    void warn(std::optional<std::string_view> module, std::optional<std::string_view> filename,
              std::optional<int> line, std::optional<std::string_view> function,
              const OAuth2LogMessage& msg) const {
        write(OAuth2LogLevel::warn, module, filename, line, function, msg);
    }

  private:
    std::shared_ptr<OAuth2Logger> logger_;
    const OAuth2TextRedactor* redactor_;
};

}  // namespace tavit::addin::oauth2

// The library's call sites: skipped without a logger, so the message expression is evaluated only when
// the line will be written. `log` is an OAuth2Log (a client's log()), never a bare logger, so that no line
// skips the redaction.
#define TAVIT_OAUTH2_LOG(log, method, ...)                                          \
    do {                                                                            \
        const ::tavit::addin::oauth2::OAuth2Log& tavit_oauth2_log_ = (log);         \
        if (tavit_oauth2_log_) {                                                    \
            tavit_oauth2_log_.method("OAuth2", __FILE__, __LINE__, __func__,        \
                                     [&]() -> std::string { return __VA_ARGS__; }); \
        }                                                                           \
    } while (false)
#define TAVIT_OAUTH2_TRACE(log, ...) TAVIT_OAUTH2_LOG(log, trace, __VA_ARGS__)
#define TAVIT_OAUTH2_DEBUG(log, ...) TAVIT_OAUTH2_LOG(log, debug, __VA_ARGS__)
#define TAVIT_OAUTH2_WARN(log, ...) TAVIT_OAUTH2_LOG(log, warn, __VA_ARGS__)
