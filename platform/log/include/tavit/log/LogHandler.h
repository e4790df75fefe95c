// What the front end asks of every log handler: its level, its own metadata, and the log call.
//
// Handlers are shared by the copies of the logger they were made for and may be called from any thread;
// implementations must be thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/log/Level.h"
#include "tavit/log/MetadataValue.h"

namespace tavit::platform::log {

// One record as handed to a handler. The views live for the duration of the log call only.
struct LogRecord {
    Level level;
    std::string_view message;
    // The per-call metadata; empty when the call had none.
    const Metadata& metadata;
    // The source path as the compiler gives it.
    std::string_view file;
    // The function text (see LogSite).
    std::string_view function;
    unsigned line;
};

class LogHandler {
  public:
    virtual ~LogHandler() = default;

    virtual Level logLevel() const = 0;
    virtual void setLogLevel(Level level) = 0;

    // The handler's own metadata, as a whole and by key; setting an entry to nullopt removes it.
    virtual Metadata metadata() const = 0;
    virtual void setMetadata(Metadata metadata) = 0;
    virtual std::optional<MetadataValue> metadataValue(const std::string& key) const;
    virtual void setMetadataValue(const std::string& key, std::optional<MetadataValue> value);

    // Called only for records at or above the handler's level (the logger and the multiplex handler
    // check); handlers do not test the level again. Never throws.
    virtual void log(const LogRecord& record) = 0;
};

// Level and own metadata of a handler, stored thread-safely, for the concrete handlers to derive from.
class BasicLogHandler : public LogHandler {
  public:
    explicit BasicLogHandler(Level level, Metadata metadata = {});

    Level logLevel() const override;
    void setLogLevel(Level level) override;
    Metadata metadata() const override;
    void setMetadata(Metadata metadata) override;
    std::optional<MetadataValue> metadataValue(const std::string& key) const override;
    void setMetadataValue(const std::string& key, std::optional<MetadataValue> value) override;

  protected:
    // The handler's metadata with the record's entries laid over it: per-call values win.
    Metadata mergedMetadata(const Metadata& perCall) const;
    // The handler's metadata as it is now, shared rather than copied (null when there is none): what a
    // handler that formats later keeps.
    std::shared_ptr<const Metadata> metadataSnapshot() const;

  private:
    std::atomic<Level> level_;
    mutable std::mutex mutex_;
    // Replaced as a whole on every change, so that a snapshot is one shared pointer; never null.
    std::shared_ptr<const Metadata> metadata_;
};

// `own` with `perCall` laid over it: per-call values win. Either may be null.
Metadata mergeMetadata(const Metadata* own, const Metadata& perCall);

}  // namespace tavit::platform::log
