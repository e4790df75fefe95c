/*
 * Redirects log records to a capture for the life of an object. install() makes the logging system
 * hand out forwarding handlers, which look up the shared target on each call, so a capture also
 * reaches loggers created before it. Each capture keeps the target it displaced and puts it back
 * when destroyed, so nested captures must end in reverse order.
 */
#include "tavit/log/ScopedLogCapture.h"

#include <mutex>

#include "tavit/log/LoggingSystem.h"

namespace tavit::platform::log {

namespace {

struct Live {
    std::mutex mutex;
    // Null while no capture is in force; forwarders then use their own fallback.
    std::shared_ptr<const ScopedLogCapture::Target> target;
};

Live& live() {
    static Live instance;
    return instance;
}

std::shared_ptr<const ScopedLogCapture::Target> swapTarget(
    std::shared_ptr<const ScopedLogCapture::Target> next) {
    Live& current = live();
    const std::lock_guard lock(current.mutex);
    // The displaced target leaves through the return value, so the last reference to it is not
    // dropped under the lock.
    current.target.swap(next);
    return next;
}

// A logger's handler that asks on every call where its records go now.
class ForwardingLogHandler final : public LogHandler {
  public:
    explicit ForwardingLogHandler(std::string label)
        : label_(label), fallback_(std::make_shared<StderrLogHandler>(std::move(label))) {}

    Level logLevel() const override { return target()->logLevel(); }
    // During a capture this changes the capture's level; the fallback keeps its own.
    void setLogLevel(Level level) override { target()->setLogLevel(level); }
    Metadata metadata() const override { return target()->metadata(); }
    void setMetadata(Metadata metadata) override { target()->setMetadata(std::move(metadata)); }
    std::optional<MetadataValue> metadataValue(const std::string& key) const override {
        return target()->metadataValue(key);
    }
    void setMetadataValue(const std::string& key, std::optional<MetadataValue> value) override {
        target()->setMetadataValue(key, std::move(value));
    }
    void log(const LogRecord& record) override {
        // The capture may have changed since the logger compared the level.
        const std::shared_ptr<LogHandler> handler = target();
        if (handler->logLevel() <= record.level)
            handler->log(record);
    }

  private:
    // Returns an owning pointer, so the handler survives the call even if the capture ends
    // meanwhile.
    std::shared_ptr<LogHandler> target() const {
        Live& current = live();
        const std::lock_guard lock(current.mutex);
        const auto& live = current.target;
        if (live && (live->labels.empty() || live->labels.contains(label_)))
            return live->capture;
        return fallback_;
    }

    // Must stay declared before fallback_: members are initialised in this order, and the
    // constructor copies label here before moving it on.
    const std::string label_;
    const std::shared_ptr<LogHandler> fallback_;
};

}  // namespace

// Returns false when a factory is already set. Loggers that got their handler earlier are not
// redirected.
bool ScopedLogCapture::install() {
    return LoggingSystem::bootstrap([](const std::string& label) -> std::shared_ptr<LogHandler> {
        return std::make_shared<ForwardingLogHandler>(label);
    });
}

ScopedLogCapture::ScopedLogCapture(std::shared_ptr<CaptureLogHandler> capture, std::set<std::string> labels)
    : previous_(swapTarget(std::make_shared<const Target>(Target{std::move(capture), std::move(labels)}))) {}

ScopedLogCapture::~ScopedLogCapture() {
    swapTarget(std::move(previous_));
}

}  // namespace tavit::platform::log
