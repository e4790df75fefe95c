#include "tavit/oslog/OsLog.h"

#include <syslog.h>
#include <systemd/sd-journal.h>

#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "tavit/async/LaunchedThread.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/log/HandOffQueue.h"

namespace tavit::platform::oslog {

namespace {

// The log's configuration stands in for the system's: TAVIT_OS_LOG_LEVEL (debug, info, default, error,
// fault) sets the lowest level recorded, TAVIT_OS_LOG_STDERR=1 mirrors records to standard error.
OsLogType InitialMinimum() {
    // As on the system log, debug and info records are off unless configured.
    const char* level = std::getenv("TAVIT_OS_LOG_LEVEL");
    if (!level)
        return OsLogType::Default;
    for (auto type :
         {OsLogType::Debug, OsLogType::Info, OsLogType::Default, OsLogType::Error, OsLogType::Fault})
        if (std::strcmp(level, OsLogTypeName(type)) == 0)
            return type;
    return OsLogType::Default;
}

std::atomic<OsLogType> g_minimum{InitialMinimum()};
const bool g_mirrorToStderr = [] {
    const char* mirror = std::getenv("TAVIT_OS_LOG_STDERR");
    return mirror && std::strcmp(mirror, "1") == 0;
}();

std::mutex g_sinkMutex;
std::shared_ptr<OsLogSink> g_sink;  // null: journald

// The process's id without a system call per record: read once, and again in a child made by fork().
std::atomic<pid_t> g_pid{0};
pid_t CurrentPid() {
    static const bool watching = [] {
        ::pthread_atfork(nullptr, nullptr, [] { g_pid.store(::getpid(), std::memory_order_relaxed); });
        g_pid.store(::getpid(), std::memory_order_relaxed);
        return true;
    }();
    static_cast<void>(watching);
    return g_pid.load(std::memory_order_relaxed);
}

std::shared_ptr<OsLogSink> CurrentSink() {
    static const auto journald = std::make_shared<JournaldSink>();
    std::lock_guard lock(g_sinkMutex);
    return g_sink ? g_sink : journald;
}

int SyslogPriority(OsLogType type) {
    switch (type) {
        case OsLogType::Debug:
            return LOG_DEBUG;
        case OsLogType::Info:
            return LOG_INFO;
        case OsLogType::Default:
            return LOG_NOTICE;
        case OsLogType::Error:
            return LOG_ERR;
        case OsLogType::Fault:
            return LOG_CRIT;
    }
    return LOG_NOTICE;
}

}  // namespace

const char* OsLogTypeName(OsLogType type) {
    switch (type) {
        case OsLogType::Debug:
            return "debug";
        case OsLogType::Info:
            return "info";
        case OsLogType::Default:
            return "default";
        case OsLogType::Error:
            return "error";
        case OsLogType::Fault:
            return "fault";
    }
    return "default";
}

bool OsLog::IsEnabled(OsLogType type) const {
    return static_cast<int>(type) >= static_cast<int>(g_minimum.load(std::memory_order_relaxed));
}

void OsLog::Write(OsLogType type, const char* format, ...) const {
    if (!IsEnabled(type))
        return;
    va_list args;
    va_start(args, format);
    WriteV(type, format, args);
    va_end(args);
}

OsLog::OsLog() {
    static const auto kNoNames = std::make_shared<const OsLogNames>();
    names_ = kNoNames;
}

void OsLog::WriteV(OsLogType type, const char* format, va_list args) const {
    if (!IsEnabled(type))
        return;
    CurrentSink()->Write(OsLogRecord{subsystem(), category(), type, FormatOsLogMessage(format, args)});
}

void OsLog::WriteMessage(OsLogType type, std::string message) const {
    if (!IsEnabled(type))
        return;
    CurrentSink()->Take(OsLogRecord{subsystem(), category(), type, std::move(message)});
}

void OsLog::WriteWith(OsLogType type, MessageWriter message) const {
    if (!IsEnabled(type))
        return;
    CurrentSink()->TakeWritten(names_, type, message);
}

void OsLogSink::TakeWritten(const std::shared_ptr<const OsLogNames>& names, OsLogType type,
                            MessageWriter message) {
    std::string text;
    message.write(text, message.context);
    Take(OsLogRecord{names->subsystem, names->category, type, std::move(text)});
}

void OsLog::SetMinimumType(OsLogType type) {
    g_minimum.store(type, std::memory_order_relaxed);
}

OsLogType OsLog::MinimumType() {
    return g_minimum.load(std::memory_order_relaxed);
}

std::shared_ptr<OsLogSink> OsLog::SetSink(std::shared_ptr<OsLogSink> sink) {
    std::lock_guard lock(g_sinkMutex);
    std::swap(g_sink, sink);
    return sink;
}

namespace {

// The mirror for whoever watches a run: written by the caller, so that it keeps its place among the
// program's other output and says nothing after the caller has gone.
void Mirror(const OsLogRecord& record) {
    if (g_mirrorToStderr)
        std::fprintf(stderr, "[%s:%s] <%s> %s\n", record.subsystem.c_str(), record.category.c_str(),
                     OsLogTypeName(record.type), record.message.c_str());
}

}  // namespace

void JournaldSink::SendToJournal(const std::string& subsystem, const std::string& category, OsLogType type,
                                 const std::string& message) {
    // The fields are laid out one after the other in one buffer, rather than each formatted into an
    // allocation of its own. (No thread-local buffer: a thread-local object with a destructor would keep the
    // library from ever being unloaded.)
    std::string fields;
    const char priority[] = {static_cast<char>('0' + SyslogPriority(type)), '\0'};
    // Each text ends at its first NUL, as the journal's formatted form would end it.
    const std::string_view parts[5][2] = {{"MESSAGE=", message.c_str()},
                                          {"PRIORITY=", priority},
                                          {"TAVIT_SUBSYSTEM=", subsystem.c_str()},
                                          {"TAVIT_CATEGORY=", category.c_str()},
                                          {"TAVIT_LOG_TYPE=", OsLogTypeName(type)}};
    std::size_t size = 0;
    for (const auto& part : parts) {
        size += part[0].size() + part[1].size();
    }
    fields.reserve(size);
    std::size_t ends[5];
    for (std::size_t i = 0; i < 5; ++i) {
        fields.append(parts[i][0]).append(parts[i][1]);
        ends[i] = fields.size();
    }
    iovec vector[5];
    for (std::size_t i = 0, start = 0; i < 5; start = ends[i++]) {
        vector[i] = iovec{fields.data() + start, ends[i] - start};
    }
    sd_journal_sendv(vector, 5);
}

// One handed over whole, or one whose message was written into the buffer of a record sent before.
struct JournaldSink::Pending {
    std::unique_ptr<OsLogRecord> whole;
    std::shared_ptr<const OsLogNames> names;
    OsLogType type = OsLogType::Default;
    std::string message;
};

// The queue and the thread that empties it. The thread is asked for with the first record, so a process
// that never logs has none; the process's launcher starts it, so that the first record costs its writer no
// thread start. A child made by fork() asks for its own (the parent's is not there). A caller hands a
// record over without taking the lock (see HandOffQueue): it never waits for the thread, which runs below
// the process's priority. When no thread can be had, whoever hands a record over, flushes or ends the sink
// sends what is queued.
struct JournaldSink::Writer {
    // After records, the thread looks for more every kBatchInterval; after kLinger without any, it sleeps
    // until the next record wakes it.
    static constexpr std::chrono::milliseconds kBatchInterval{2};
    static constexpr std::chrono::milliseconds kLinger{100};

    // The buffers of a burst's records serve again.
    static constexpr std::size_t kMostSpare = 1024;
    explicit Writer(Sender sender) : send(sender) {}

    const Sender send;
    log::HandOffQueue<Pending> pending{kMostSpare};
    std::atomic<std::uint64_t> queued{0};
    // The thread waits for records: the next record wakes it. Cleared by whoever wakes it, so that the
    // records that come before it runs wake it no more.
    std::atomic<bool> sleeping{false};
    std::atomic<bool> stopping{false};
    // No thread sends in this process: the queue is sent by its callers.
    std::atomic<bool> sendHere{false};
    // The process whose thread runs; 0 before the first record.
    std::atomic<pid_t> owner{0};

    // Guards the start of the thread, `done`, `wanted`, and the waits of both sides.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable sent;
    std::uint64_t done = 0;
    // Flush() waits for the queue: it is sent without waiting for the next look.
    bool wanted = false;
    std::unique_ptr<async::LaunchedThread> thread;

    void StartIfNeeded() {
        const pid_t self = CurrentPid();
        if (owner.load(std::memory_order_acquire) == self)
            return;
        std::lock_guard lock(mutex);
        if (owner.load(std::memory_order_relaxed) == self)
            return;
        // After fork() the parent's thread object stands for nothing here: it is let go, never joined, and
        // the parent's queue is the parent's to send.
        static_cast<void>(thread.release());
        std::vector<Pending> parents;
        pending.takeAll(parents);
        done = queued.load();
        sleeping.store(false);
        sendHere.store(false);
        try {
            thread = std::make_unique<async::LaunchedThread>([this] { Run(); });
        } catch (const std::system_error&) {
            sendHere.store(true);
        }
        owner.store(self, std::memory_order_release);
    }

    // Whether the thread will never send (the launcher could not start it). Waits for the launcher only when
    // asked to; the caller has handed a record over in this process.
    bool NoSender(bool wait) {
        if (sendHere.load())
            return true;
        if (wait ? thread->wait_started() : !thread->gave_up())
            return false;
        sendHere.store(true);
        return true;
    }

    // Sends the queue on the calling thread, in the order it was handed over.
    void SendHere() {
        const std::lock_guard lock(mutex);
        done += SendAll();
        sent.notify_all();
    }

    // Sends what is queued, in the order it was handed over, and gives the records back. Returns how many.
    std::size_t SendAll() {
        auto* const oldest = pending.takeList();
        std::size_t count = 0;
        for (const auto* node = oldest; node != nullptr; node = node->next) {
            Send(node->value);
            ++count;
        }
        // A buffer that held an unusually long message is not kept at that size.
        constexpr std::size_t kLongestKept = 1024;
        pending.giveBack(oldest, [](Pending& record) {
            record.whole.reset();
            record.names.reset();
            record.message.clear();
            return record.message.capacity() <= kLongestKept;
        });
        return count;
    }

    void Send(const Pending& record) const {
        if (record.whole)
            send(record.whole->subsystem, record.whole->category, record.whole->type, record.whole->message);
        else
            send(record.names->subsystem, record.names->category, record.type, record.message);
    }

    // Hands the record over; the caller never waits for the thread.
    void Hand(log::HandOffQueue<Pending>::Slot record) {
        if (stopping.load()) {
            Send(record->value);
            return;
        }
        StartIfNeeded();
        // Counted before it is handed over: whatever the thread has sent then includes every record counted
        // before, so Flush() never takes a record still being handed over for one already queued.
        queued.fetch_add(1);
        pending.push(std::move(record));
        if (NoSender(false)) {
            SendHere();
            return;
        }
        if (sleeping.exchange(false)) {
            // Taken and let go: the thread is either before its look at the queue or waiting.
            { const std::lock_guard lock(mutex); }
            wake.notify_one();
        }
    }

    void Run() {
        ::pthread_setname_np(::pthread_self(), "tavit-oslog");
        // Sending is background work: it takes no processor from the threads that log while they need one.
        async::run_at_background_priority();
        std::unique_lock lock(mutex);
        auto lastSent = std::chrono::steady_clock::now();
        for (;;) {
            if (pending.empty()) {
                if (stopping.load())
                    return;
                if (std::chrono::steady_clock::now() - lastSent >= kLinger) {
                    // Quiet for a while: the next record wakes the thread.
                    sleeping.store(true);
                    wake.wait(lock, [this] { return stopping.load() || !pending.empty(); });
                    sleeping.store(false);
                    lastSent = std::chrono::steady_clock::now();
                } else {
                    // Records come in bursts: while they may, the thread looks for them on its own, so that
                    // a writer never pays for waking it (a wake-up can hand the writer's processor to this
                    // thread). Flush() and the destructor still wake it at once.
                    wake.wait_for(lock, kBatchInterval, [this] { return stopping.load() || wanted; });
                }
                if (pending.empty())
                    continue;
            }
            wanted = false;
            lock.unlock();
            const std::size_t count = SendAll();
            lock.lock();
            done += count;
            lastSent = std::chrono::steady_clock::now();
            sent.notify_all();
        }
    }
};

JournaldSink::JournaldSink(Sender send) : writer_(std::make_unique<Writer>(send)) {}

JournaldSink::~JournaldSink() {
    std::unique_ptr<async::LaunchedThread> thread;
    {
        std::lock_guard lock(writer_->mutex);
        writer_->stopping.store(true);
        if (writer_->owner.load() == CurrentPid())
            thread = std::move(writer_->thread);
        else
            static_cast<void>(writer_->thread.release());
    }
    writer_->wake.notify_one();
    if (thread)
        thread->join();
    // A record handed over as the thread ended.
    std::vector<Pending> left;
    writer_->pending.takeAll(left);
    for (const Pending& record : left)
        writer_->Send(record);
}

void JournaldSink::Write(const OsLogRecord& record) {
    Take(OsLogRecord(record));
}

void JournaldSink::Take(OsLogRecord&& record) {
    Mirror(record);
    auto pending = writer_->pending.spare();
    pending->value.whole = std::make_unique<OsLogRecord>(std::move(record));
    writer_->Hand(std::move(pending));
}

void JournaldSink::TakeWritten(const std::shared_ptr<const OsLogNames>& names, OsLogType type,
                               MessageWriter message) {
    auto record = writer_->pending.spare();
    record->value.names = names;
    record->value.type = type;
    message.write(record->value.message, message.context);
    if (g_mirrorToStderr)
        Mirror(OsLogRecord{names->subsystem, names->category, type, record->value.message});
    writer_->Hand(std::move(record));
}

void JournaldSink::Flush() {
    if (writer_->owner.load(std::memory_order_acquire) != CurrentPid())
        return;
    if (writer_->NoSender(true)) {
        writer_->SendHere();
        return;
    }
    std::unique_lock lock(writer_->mutex);
    const std::uint64_t target = writer_->queued.load();
    if (writer_->done < target) {
        writer_->wanted = true;
        writer_->wake.notify_one();
    }
    writer_->sent.wait(lock, [this, target] { return writer_->done >= target; });
}

void CaptureSink::Write(const OsLogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<OsLogRecord> CaptureSink::Records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> CaptureSink::Messages(const std::string& category) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_)
        if (r.category == category)
            out.push_back(r.message);
    return out;
}

void CaptureSink::Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

ScopedOsLogCapture::ScopedOsLogCapture(OsLogType minimum)
    : sink_(std::make_shared<CaptureSink>()), previousMinimum_(OsLog::MinimumType()) {
    previousSink_ = OsLog::SetSink(sink_);
    OsLog::SetMinimumType(minimum);
}

ScopedOsLogCapture::~ScopedOsLogCapture() {
    OsLog::SetSink(previousSink_);
    OsLog::SetMinimumType(previousMinimum_);
}

}  // namespace tavit::platform::oslog
