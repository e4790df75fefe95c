// The labelled logger of the logging front end: seven levels, key/value metadata, and the source file,
// function and line of every record (see LogSite for how the function is named).
//
// A logger compares the level before it builds the message: a message given as a callable is called only
// when some handler will receive the record, so a record that is not written costs no formatting.
//
//     log.debug([&] { return "Read " + describe(slide) + "."; });
//     log.error("Unable to open the registry.", {{"Error", error.what()}});
//
// Copies of a logger share its handler.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "tavit/log/Level.h"
#include "tavit/log/LogHandler.h"
#include "tavit/log/LogSite.h"
#include "tavit/log/MetadataValue.h"

namespace tavit::platform::log {

// A message as text or as a callable that builds it. Only a parameter type: it refers to its argument
// and lives as long as the call it is passed to.
class LogMessage {
  public:
    LogMessage(const char* text) : text_(text) {}         // NOLINT: implicit by design
    LogMessage(std::string_view text) : text_(text) {}    // NOLINT
    LogMessage(const std::string& text) : text_(text) {}  // NOLINT
    template <typename Build>
    requires(
        std::invocable<const Build&>&& std::convertible_to<std::invoke_result_t<const Build&>, std::string> &&
        !std::convertible_to<const Build&, std::string_view>) LogMessage(const Build& build)  // NOLINT
        : build_([](const void* context) {
              return std::string(std::invoke(*static_cast<const Build*>(context)));
          }),
          context_(&build) {}

    // The message text; a built message is kept in `storage`.
    std::string_view resolve(std::string& storage) const {
        if (build_ == nullptr) {
            return text_;
        }
        storage = build_(context_);
        return storage;
    }

  private:
    std::string_view text_;
    std::string (*build_)(const void*) = nullptr;
    const void* context_ = nullptr;
};

class Logger {
  public:
    // A logger whose handler the process's LoggingSystem makes for the label.
    explicit Logger(std::string label);
    Logger(std::string label, std::shared_ptr<LogHandler> handler);

    const std::string& label() const { return label_; }
    const std::shared_ptr<LogHandler>& handler() const { return handler_; }

    Level logLevel() const { return handler_->logLevel(); }
    void setLogLevel(Level level) const { handler_->setLogLevel(level); }
    bool isEnabled(Level level) const { return handler_->logLevel() <= level; }

    // The logger's own metadata, carried by every record; nullopt removes an entry.
    std::optional<MetadataValue> metadataValue(const std::string& key) const {
        return handler_->metadataValue(key);
    }
    void setMetadataValue(const std::string& key, std::optional<MetadataValue> value) const {
        handler_->setMetadataValue(key, std::move(value));
    }

    void log(Level level, LogMessage message, const Metadata& metadata = {},
             LogSite site = std::source_location::current()) const;

    void trace(LogMessage message, const Metadata& metadata = {},
               LogSite site = std::source_location::current()) const {
        log(Level::trace, message, metadata, site);
    }
    void debug(LogMessage message, const Metadata& metadata = {},
               LogSite site = std::source_location::current()) const {
        log(Level::debug, message, metadata, site);
    }
    void info(LogMessage message, const Metadata& metadata = {},
              LogSite site = std::source_location::current()) const {
        log(Level::info, message, metadata, site);
    }
    void notice(LogMessage message, const Metadata& metadata = {},
                LogSite site = std::source_location::current()) const {
        log(Level::notice, message, metadata, site);
    }
    void warning(LogMessage message, const Metadata& metadata = {},
                 LogSite site = std::source_location::current()) const {
        log(Level::warning, message, metadata, site);
    }
    void error(LogMessage message, const Metadata& metadata = {},
               LogSite site = std::source_location::current()) const {
        log(Level::error, message, metadata, site);
    }
    void critical(LogMessage message, const Metadata& metadata = {},
                  LogSite site = std::source_location::current()) const {
        log(Level::critical, message, metadata, site);
    }

    // The system's lowest entry: logs at trace. Message and metadata are both built only when the handler
    // admits trace records.
    template <typename MessageFn, typename MetadataFn>
    requires std::invocable<MessageFn> && std::invocable<MetadataFn>
    void verbose(MessageFn&& message, MetadataFn&& metadata,
                 LogSite site = std::source_location::current()) const {
        if (isEnabled(Level::trace)) {
            const std::string text(std::invoke(message));
            const Metadata built(std::invoke(metadata));
            log(Level::trace, text, built, site);
        }
    }
    template <typename MessageFn>
    requires std::invocable<MessageFn>
    void verbose(MessageFn&& message, LogSite site = std::source_location::current()) const {
        if (isEnabled(Level::trace)) {
            const std::string text(std::invoke(message));
            log(Level::trace, text, Metadata{}, site);
        }
    }

  private:
    std::string label_;
    std::shared_ptr<LogHandler> handler_;
};

}  // namespace tavit::platform::log
