// The operating system's log: handles per (subsystem, category), levels, and printf-style messages
// with the log's privacy directives ("%{public}s", "%{private}s", "%{bool}d").
//
// Records go to a process-wide sink: journald by default, a capture sink in tests. Every level check
// is one atomic load, so disabled lines cost nothing to format.
#pragma once

#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavit::platform::oslog {

enum class OsLogType : unsigned char { Debug = 0, Info = 1, Default = 2, Error = 3, Fault = 4 };

const char* OsLogTypeName(OsLogType type);

struct OsLogRecord {
    std::string subsystem;
    std::string category;
    OsLogType type;
    std::string message;
};

// The names an OS log writes under, shared by its copies and by the records it has handed over.
struct OsLogNames {
    std::string subsystem;
    std::string category;
};

// Writes a record's message: appends it to `out`, given `context`.
struct MessageWriter {
    void (*write)(std::string& out, const void* context);
    const void* context;
};

class OsLogSink {
  public:
    virtual ~OsLogSink() = default;
    virtual void Write(const OsLogRecord& record) = 0;
    // The same for a record the caller gives away: a sink that keeps records takes it without a copy.
    virtual void Take(OsLogRecord&& record) { Write(record); }
    // A record whose message `message` writes on the caller's thread, into a buffer of the sink's when it
    // keeps some (one of a record sent before), else into a new one.
    virtual void TakeWritten(const std::shared_ptr<const OsLogNames>& names, OsLogType type,
                             MessageWriter message);
};

// A log handle. The default-constructed handle is the process's default log (no subsystem, no category).
class OsLog {
  public:
    OsLog();
    OsLog(std::string subsystem, std::string category)
        : names_(std::make_shared<const OsLogNames>(OsLogNames{std::move(subsystem), std::move(category)})) {}

    const std::string& subsystem() const { return names_->subsystem; }
    const std::string& category() const { return names_->category; }

    bool IsEnabled(OsLogType type) const;
    // Formats and writes when the level is enabled. Supports the flags, width, precision and length
    // modifiers of printf for d i u x X o c s p f g e, plus the directives {public}, {private}, {bool}.
    void Write(OsLogType type, const char* format, ...) const;
    void WriteV(OsLogType type, const char* format, va_list args) const;
    // Writes a message formatted already (as Write(type, "%{public}s", text) does), when the level is
    // enabled.
    void WriteMessage(OsLogType type, std::string message) const;
    // Writes the message `message` writes, when the level is enabled: on the caller's thread, into a
    // buffer the sink may have kept from a record sent before.
    void WriteWith(OsLogType type, MessageWriter message) const;

    // Process-wide configuration.
    static void SetMinimumType(OsLogType type);
    static OsLogType MinimumType();
    // Replaces the sink; null restores the default (journald). Returns the previous sink.
    static std::shared_ptr<OsLogSink> SetSink(std::shared_ptr<OsLogSink> sink);

  private:
    // Never null.
    std::shared_ptr<const OsLogNames> names_;
};

// Formats an OS-log message (exposed for tests).
std::string FormatOsLogMessage(const char* format, va_list args);
std::string FormatOsLogMessage(const char* format, ...);

// Sends records to journald with the fields TAVIT_SUBSYSTEM and TAVIT_CATEGORY. The caller only queues
// the record: a thread of the sink's own sends what has gathered, woken once per batch rather than once
// per record. Its destructor sends what is queued before it returns.
class JournaldSink final : public OsLogSink {
  public:
    // What sends one record; the journal's by default.
    using Sender = void (*)(const std::string& subsystem, const std::string& category, OsLogType type,
                            const std::string& message);
    static void SendToJournal(const std::string& subsystem, const std::string& category, OsLogType type,
                              const std::string& message);

    explicit JournaldSink(Sender send = &SendToJournal);
    ~JournaldSink() override;
    JournaldSink(const JournaldSink&) = delete;
    JournaldSink& operator=(const JournaldSink&) = delete;

    void Write(const OsLogRecord& record) override;
    void Take(OsLogRecord&& record) override;
    // Queues the record, its message written into the buffer of a record sent before where there is one.
    void TakeWritten(const std::shared_ptr<const OsLogNames>& names, OsLogType type,
                     MessageWriter message) override;
    // Returns once every record queued before the call has been sent.
    void Flush();

  private:
    struct Writer;
    // A record as the sender holds it.
    struct Pending;
    std::unique_ptr<Writer> writer_;
};

// Keeps every record in memory; thread-safe.
class CaptureSink final : public OsLogSink {
  public:
    void Write(const OsLogRecord& record) override;
    std::vector<OsLogRecord> Records() const;
    // Messages of one category, in order.
    std::vector<std::string> Messages(const std::string& category) const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::vector<OsLogRecord> records_;
};

// Installs a capture sink and a minimum level for the life of the object, then restores both.
class ScopedOsLogCapture {
  public:
    explicit ScopedOsLogCapture(OsLogType minimum = OsLogType::Debug);
    ~ScopedOsLogCapture();
    ScopedOsLogCapture(const ScopedOsLogCapture&) = delete;
    ScopedOsLogCapture& operator=(const ScopedOsLogCapture&) = delete;

    CaptureSink& sink() { return *sink_; }

  private:
    std::shared_ptr<CaptureSink> sink_;
    std::shared_ptr<OsLogSink> previousSink_;
    OsLogType previousMinimum_;
};

}  // namespace tavit::platform::oslog
