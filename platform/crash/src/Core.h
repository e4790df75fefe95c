// The shared state of a client and of the traces it started.
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tavit/crash/CrashReporter.h"
#include "tavit/crash/Dsn.h"
#include "tavit/crash/EnvelopeTransport.h"

namespace tavit::platform::crash {

struct CrashReporter::Core {
    mutable std::mutex mutex;
    bool started = false;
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

    // Events captured and not yet built: the caller takes what the event needs (the scope's tags and its
    // breadcrumbs' texts) under the lock, then builds and stores the envelope outside it, so that an error
    // captured just before a crash is on disk when the crash comes. Under the lock.
    struct PendingEvent {
        Event event;
        std::shared_ptr<const Options> options;
        std::map<std::string, std::string> tags;
        std::vector<std::shared_ptr<const std::string>> breadcrumbs;
    };
    std::deque<PendingEvent> pending_events;
    // Taken from pending_events and being built now.
    std::size_t events_in_build = 0;
    // A task that builds the pending events is posted or running.
    bool building_events = false;
    // Events refused because the queue (pending and transport) was full.
    std::size_t dropped_events = 0;
    // Builds, stores and sends pending events until none is left; by the capturing thread, or from close().
    static void build_pending_events(const std::shared_ptr<Core>& core);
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

// "<header>\n" then, per item, "<item header>\n<payload>\n".
std::string make_envelope(const nlohmann::json& header, const std::string& item_type,
                          const std::string& payload);
// "2026-01-02T03:04:05.678Z".
std::string iso8601_utc(std::chrono::system_clock::time_point time);

}  // namespace tavit::platform::crash
