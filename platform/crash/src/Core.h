// The shared state of a client and of the traces it started.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "CrashHandler.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/crash/Dsn.h"
#include "tavit/crash/EnvelopeTransport.h"

namespace tavit::platform::crash {

struct StoredFiles;

struct CrashReporter::Core {
    mutable std::mutex mutex;
    bool started = false;
    // close() has begun: no event is taken any more, and those taken are being built and queued.
    bool closing = false;
    bool crashed_last_run = false;
    bool crashed_during_startup = false;
    std::shared_ptr<const Options> options;
    std::optional<Dsn> dsn;
    Scope scope;
    // The transaction bound to the scope, if any.
    Span bound_span;
    std::unique_ptr<EnvelopeTransport> transport;
    std::filesystem::path directory;
    bool crash_handler = false;
    std::string crash_event_id;

    std::mutex random_mutex;
    std::mt19937_64 generator{std::random_device{}()};

    // A sampling draw in [0, 1): the options' source or the own generator. Without the lock.
    double draw(const Options& options);
    // The members every event and transaction carries (environment, release, dist, sdk, platform).
    // Under the lock.
    void add_common_members(nlohmann::json& payload) const;
    // Each held breadcrumb's JSON text, in the scope's order: made once, when the breadcrumb comes, and
    // shared by the events captured while it is held. Under the lock.
    std::deque<std::shared_ptr<const std::string>> breadcrumb_texts;
    // The number of breadcrumb_texts.front() in the run of every text made (0 for the first).
    std::uint64_t first_breadcrumb = 0;
    // Texts the scope has let go that events captured earlier still need, numbered on from
    // first_retained up to first_breadcrumb. Under the lock.
    std::deque<std::shared_ptr<const std::string>> retained_texts;
    std::uint64_t first_retained = 0;
    // The crash handler's context, kept in step with the texts: `"breadcrumbs":{"values":[` and the texts
    // joined, then `]},` and the other members (crash_members, without braces), so that a breadcrumb
    // costs its own text rather than the whole scope's. Maintained only while the handler is installed.
    // Under the lock.
    std::string crash_members;
    std::string crash_context;
    // Serialises the whole scope again and publishes it: after start and any scope change. Under the lock.
    void rebuild_crash_context();
    // Takes in the breadcrumb the scope has just added (and whatever it let go) and publishes. Under the
    // lock.
    void add_crash_breadcrumb(const Breadcrumb& breadcrumb);
    // Hands the crash handler's context over. Under the lock.
    void publish_crash_context();
    // Stores the envelope in the folder, then queues it; the copy goes once the service took it, and is
    // sent at the next start otherwise. False, and nothing kept, when the queue refused it. Under the lock.
    bool send_stored(std::string envelope, const std::string& id);

    // The executor of the connection: pending events are built and stored there.
    async::Executor* executor = nullptr;
    // Events captured and not yet stored. The caller takes what the event needs (its own members as text,
    // the scope's breadcrumbs' texts) under the lock and hands the event to the crash handler, which
    // writes it out should the process crash before it is stored; the connection's executor builds the
    // envelope, stores it in the folder and queues it. Under the lock.
    struct PendingEvent {
        // The event, with where it is stored (named at capture) and its tags merged with the scope's;
        // held by the crash handler until stored.
        std::unique_ptr<detail::HeldEvent> record;
        std::shared_ptr<const Options> options;
        // The breadcrumbs held at capture: their numbers (see first_breadcrumb) while the event waits, or
        // their texts, taken when the event leaves the queue or the scope is replaced.
        std::uint64_t first_breadcrumb = 0;
        std::size_t breadcrumb_count = 0;
        bool texts_taken = false;
        std::vector<std::shared_ptr<const std::string>> breadcrumbs;
    };
    // Lets the crash handler's hold on the event go. Under the lock.
    static void release(PendingEvent& pending);
    // The texts of the event's breadcrumbs into the event, then lets go of what no waiting event needs.
    // Under the lock.
    void take_breadcrumb_texts(PendingEvent& pending);
    void drop_unneeded_texts();
    // The number of the oldest text a waiting event needs; UINT64_MAX for none. Under the lock.
    std::uint64_t oldest_needed_breadcrumb() const;
    std::deque<PendingEvent> pending_events;
    // Taken from pending_events and being built now.
    std::size_t events_in_build = 0;
    // Signalled whenever an event's build ends, for close(), which waits for the builds under way.
    std::condition_variable event_built;
    // A task that builds the pending events is posted or running.
    bool building_events = false;
    // Events refused because the queue (pending and transport) was full.
    std::size_t dropped_events = 0;
    // Builds, stores and sends pending events until none is left: on the connection's executor, by a
    // capturing thread whose event the crash handler could not hold, or from close(). An event that
    // cannot be queued (the client stopped, the transport full) stays stored for the next start.
    static void build_pending_events(const std::shared_ptr<Core>& core);
    // Counts the starts: what a start posted does nothing once a close() or a later start came.
    std::uint64_t start_number = 0;
    // What earlier runs left, as the start found it, until the start's posted work or close() takes it.
    std::unique_ptr<StoredFiles> earlier_files;
    // What earlier runs left waits to be read and queued, or is being queued. Under the lock; close() waits
    // on event_built for the end of a queueing under way.
    bool sending_earlier = false;
    // Takes what earlier runs left, unless it is taken already or start number `number` has ended, and
    // queues it: the crash reports (those sampled out, unreadable or beyond the bound are deleted), then the
    // envelopes, until the queue is full. On the connection's executor, so that the start's caller does not
    // wait for the files; or from close(), when the executor has not come to it yet.
    static void send_earlier_runs(const std::shared_ptr<Core>& core, std::uint64_t number);
    // Sends a transaction payload when still started.
    void capture_transaction(nlohmann::json payload);
};

namespace detail {

struct TraceState {
    struct SpanRecord {
        std::string span_id;
        std::string parent_span_id;
        std::string operation;
        std::string description;
        std::string status;
        std::chrono::system_clock::time_point start;
        std::optional<std::chrono::system_clock::time_point> end;
        nlohmann::json data;
    };

    std::weak_ptr<CrashReporter::Core> core;
    std::string name;
    std::string trace_id;
    // The remote parent of the root span, when the trace began elsewhere.
    std::string parent_span_id;
    bool sampled = false;

    std::mutex mutex;
    // The root span first.
    std::vector<SpanRecord> spans;
    bool finished = false;
};

}  // namespace detail

// The JSON text of a value; text that is not UTF-8 is repaired rather than losing the whole event.
std::string dump(const nlohmann::json& value);
// The members every event and transaction carries (platform, environment, release, dist, sdk).
void add_common_members(const Options& options, nlohmann::json& payload);
// An event's payload leads with its breadcrumbs' texts between these two ("breadcrumbs" sorts before every
// other member).
inline constexpr std::string_view kBreadcrumbsOpen = R"("breadcrumbs":{"values":[)";
inline constexpr std::string_view kBreadcrumbsClose = "]},";
// Without "sent_at": the transport writes it as the envelope goes out, which for a stored one may be a
// later run.
nlohmann::json envelope_header(const std::string& event_id);

// The client's folder. Stored envelopes are named by time, so that the next start sends them in order.
std::string envelope_file_name(const std::string& id);
// What earlier runs left in the folder, each oldest first: their crash reports, and the envelopes they
// could not send (whose names sort by time). Half-written ones of either are deleted, so the folder is
// read before this run stores anything.
struct StoredFiles {
    std::vector<std::filesystem::path> reports;
    std::vector<std::filesystem::path> envelopes;
};
StoredFiles stored_files(const std::filesystem::path& directory);
// Writes the whole text through a temporary file, so that a crash meanwhile leaves no half envelope.
bool write_file_atomically(const std::filesystem::path& path, const std::string& text);
// A sent copy is removed once the service answered for good; a missing answer or one that asks to come
// back later (429, 5xx) leaves it for the next start.
EnvelopeTransport::Completion remove_when_answered(std::filesystem::path stored);
std::optional<std::string> read_file(const std::filesystem::path& path);
// The longest stored file the client reads at a start, above the longest crash report it writes (at most
// 256 KiB of scope, 128 frames and a module list read from 1 MiB of maps). A longer file is removed
// unread: reading and parsing it would cost the process many times its size in memory, and hold its
// closing while it lasts.
inline constexpr std::uintmax_t kLongestStoredFile = 4 * 1024 * 1024;
// False for a file past kLongestStoredFile, which is then removed.
bool keep_if_not_oversized(const std::filesystem::path& path);
// The process's id, for a marker that outlives a crash.
bool write_run_marker(const std::filesystem::path& path);

// "<header>\n" then, per item, "<item header>\n<payload>\n".
std::string make_envelope(const nlohmann::json& header, const std::string& item_type,
                          const std::string& payload);
// "2026-01-02T03:04:05.678Z".
std::string iso8601_utc(std::chrono::system_clock::time_point time);

}  // namespace tavit::platform::crash
