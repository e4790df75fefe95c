// The OAuth2 library's own logging: levels, the logger protocol every client holds (optionally), and a
// logger that prints to standard output. A message is a producer run only when the line is written, so
// a dropped message, or one with no logger to go to, is never built.
#pragma once

#include <functional>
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

}  // namespace tavit::addin::oauth2

// The library's call sites: skipped without a logger, so the message expression is evaluated only when
// the line will be written. `logger` is anything that tests as a pointer to an OAuth2Logger.
#define TAVIT_OAUTH2_LOG(logger, method, ...)                                           \
    do {                                                                                \
        if (const auto& tavit_oauth2_logger_ = (logger)) {                              \
            tavit_oauth2_logger_->method("OAuth2", __FILE__, __LINE__, __func__,        \
                                         [&]() -> std::string { return __VA_ARGS__; }); \
        }                                                                               \
    } while (false)
#define TAVIT_OAUTH2_TRACE(logger, ...) TAVIT_OAUTH2_LOG(logger, trace, __VA_ARGS__)
#define TAVIT_OAUTH2_DEBUG(logger, ...) TAVIT_OAUTH2_LOG(logger, debug, __VA_ARGS__)
#define TAVIT_OAUTH2_WARN(logger, ...) TAVIT_OAUTH2_LOG(logger, warn, __VA_ARGS__)
