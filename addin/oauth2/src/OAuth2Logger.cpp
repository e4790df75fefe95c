/*
 * Filters log messages by level and prints them to standard output, with secrets redacted on the
 * way. The message travels as a callable, so its text is built only once the logger has decided to
 * print it. The redaction wraps that callable before any logger sees it, so a logger receives only
 * redacted text.
 */
#include "tavit/addin/oauth2/OAuth2Logger.h"

#include <cstdio>

#include "tavit/addin/oauth2/OAuth2Redaction.h"

namespace tavit::addin::oauth2 {

// The range check comes first because the cast itself would accept any number.
std::optional<OAuth2LogLevel> makeOAuth2LogLevel(int rawValue) {
    if (rawValue < 0 || rawValue > 3) {
        return std::nullopt;
    }
    return static_cast<OAuth2LogLevel>(rawValue);
}

std::string_view description(OAuth2LogLevel level) {
    switch (level) {
        case OAuth2LogLevel::trace:
            return "Trace";
        case OAuth2LogLevel::debug:
            return "Debug";
        case OAuth2LogLevel::warn:
            return "Warn!";
        case OAuth2LogLevel::off:
            break;
    }
    return "-/-";
}

void OAuth2Logger::log(OAuth2LogLevel level, std::optional<std::string_view> module,
                       std::optional<std::string_view> /*filename*/, std::optional<int> /*line*/,
                       std::optional<std::string_view> /*function*/, const OAuth2LogMessage& msg) {
    const OAuth2LogLevel threshold = this->level();
    // The comparison relies on the enumerators being declared in rising order of severity.
    // Returning here also spares the cost of building the message.
    if (threshold == OAuth2LogLevel::off || level < threshold) {
        return;
    }
    std::string line = "[";
    line += description(level);
    line += "] ";
    line += module.value_or("");
    line += ": ";
    line += msg();
    line += '\n';
    // One write per line, so that lines of several threads interleave only whole.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void OAuth2Log::write(OAuth2LogLevel level, std::optional<std::string_view> module,
                      std::optional<std::string_view> filename, std::optional<int> line,
                      std::optional<std::string_view> function, const OAuth2LogMessage& msg) const {
    if (!logger_) {
        return;
    }
    // The lambda captures by reference, so a logger must call it before log returns and not keep
    // it. Without a redactor of its own, the log falls back to the general redaction.
    logger_->log(level, module, filename, line, function, [&]() -> std::string {
        const std::string text = msg();
        return redactor_ != nullptr ? redactor_->redact(text) : redactedText(text);
    });
}

}  // namespace tavit::addin::oauth2
