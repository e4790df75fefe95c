#include "tavit/crash/CrashReporter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include <gsl/util>

#include "Core.h"
#include "CrashHandler.h"
#include "tavit/system/Locations.h"

namespace tavit::platform::crash {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRunMarker = "running";
// Left while start() runs: found at the next start, the run before crashed while the client was starting.
constexpr const char* kStartMarker = "starting";

void diagnose(const Options& options, const std::string& text) {
    if (options.debug) {
        std::fprintf(stderr, "[crash] %s\n", text.c_str());
    }
}

}  // namespace

double CrashReporter::Core::draw(const Options& options) {
    if (options.random) {
        return options.random();
    }
    std::lock_guard lock(random_mutex);
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

void CrashReporter::Core::add_common_members(nlohmann::json& payload) const {
    crash::add_common_members(*options, payload);
}

bool CrashReporter::Core::send_stored(std::string envelope, const std::string& id) {
    const fs::path stored = directory / envelope_file_name(id);
    const bool kept = write_file_atomically(stored, envelope);
    if (transport->send(std::move(envelope),
                        kept ? remove_when_answered(stored) : EnvelopeTransport::Completion{})) {
        return true;
    }
    std::error_code ignored;
    fs::remove(stored, ignored);
    return false;
}

void CrashReporter::Core::capture_transaction(nlohmann::json payload) {
    std::lock_guard lock(mutex);
    if (!started) {
        return;
    }
    add_common_members(payload);
    payload["tags"] = scope.tags();
    const std::string id = payload.value("event_id", std::string());
    send_stored(make_envelope(envelope_header(id), "transaction", dump(payload)), id);
}

void CrashReporter::Core::send_earlier_runs(const std::shared_ptr<Core>& core, std::uint64_t number) {
    std::shared_ptr<const Options> options;
    std::unique_ptr<StoredFiles> taken;
    {
        std::lock_guard lock(core->mutex);
        if (!core->started || core->start_number != number || !core->earlier_files) {
            return;
        }
        taken = std::move(core->earlier_files);
        options = core->options;
    }
    StoredFiles& stored = *taken;
    // Cleared however this ends; a later start found the same files and sends them itself.
    const auto done = gsl::finally([&core, number] {
        std::lock_guard lock(core->mutex);
        if (core->start_number == number) {
            core->sending_earlier = false;
        }
        core->event_built.notify_all();
    });
    std::error_code error;
    while (stored.reports.size() > options->max_stored_crash_reports) {
        fs::remove(stored.reports.front(), error);
        stored.reports.erase(stored.reports.begin());
    }
    // Read within the process's bounds: a file of deep or countless values is refused as soon as it passes
    // one, instead of holding the executor (and a close() that waits for it) for seconds.
    const auto read_json = [&options](const std::optional<std::string>& text) {
        std::optional<nlohmann::json> value;
        if (text && options->read_stored_json) {
            value = options->read_stored_json(*text);
        }
        return value.value_or(nlohmann::json());
    };
    for (const fs::path& report : stored.reports) {
        if (!keep_if_not_oversized(report)) {
            continue;
        }
        const nlohmann::json event = read_json(read_file(report));
        if (!event.is_object() || core->draw(*options) >= options->sample_rate) {
            fs::remove(report, error);
            continue;
        }
        const std::string id = event.value("event_id", std::string());
        std::string envelope = make_envelope(envelope_header(id), "event", dump(event));
        std::lock_guard lock(core->mutex);
        if (!core->started || core->start_number != number) {
            return;
        }
        // Kept for the next start when no answer came or the service could not take it now.
        core->transport->send(std::move(envelope), remove_when_answered(report));
    }
    // Then what earlier runs captured but could not send: an error logged just before a crash.
    while (stored.envelopes.size() > options->max_stored_envelopes) {
        fs::remove(stored.envelopes.front(), error);
        stored.envelopes.erase(stored.envelopes.begin());
    }
    for (const fs::path& path : stored.envelopes) {
        if (!keep_if_not_oversized(path)) {
            continue;
        }
        std::optional<std::string> envelope = read_file(path);
        // Its header is read again as it is sent.
        if (envelope && !read_json(envelope->substr(0, envelope->find('\n'))).is_object()) {
            fs::remove(path, error);
            continue;
        }
        std::lock_guard lock(core->mutex);
        if (!envelope || !core->started || core->start_number != number ||
            !core->transport->send(std::move(*envelope), remove_when_answered(path))) {
            return;
        }
    }
}

CrashReporter::CrashReporter() : core_(std::make_shared<Core>()) {}

CrashReporter::~CrashReporter() {
    // Without close() the run marker stays: the next start counts this run as crashed.
    std::unique_ptr<EnvelopeTransport> transport;
    bool handler = false;
    {
        std::lock_guard lock(core_->mutex);
        core_->started = false;
        transport = std::move(core_->transport);
        handler = std::exchange(core_->crash_handler, false);
    }
    if (handler) {
        detail::uninstall_crash_handler();
    }
}

bool CrashReporter::start(Options options, Connection connection) {
    const auto dsn = Dsn::parse(options.dsn);
    if (!dsn || connection.executor == nullptr) {
        diagnose(options, "Not started: the DSN is not valid.");
        return false;
    }
    if (is_started()) {
        return false;
    }
    const fs::path directory = options.database_path.empty() ? system::Locations::process().caches() /
                                                                   "TavitCrashReports" / dsn->project_id()
                                                             : options.database_path;
    std::error_code error;
    fs::create_directories(directory, error);
    fs::permissions(directory, fs::perms::owner_all, error);
    // The start marker covers everything from here to the end of the start, the caller's scope
    // callback included.
    const fs::path start_marker = directory / kStartMarker;
    const bool crashed_during_startup = fs::exists(start_marker, error);
    write_run_marker(start_marker);
    const auto started_up = [&start_marker] {
        std::error_code ignored;
        fs::remove(start_marker, ignored);
    };

    // The callback runs before the lock is taken: it may log, and logging reaches this client.
    Scope scope;
    if (options.initial_scope) {
        options.initial_scope(scope);
    }

    std::lock_guard lock(core_->mutex);
    if (core_->started) {
        started_up();
        return false;
    }
    const fs::path marker = directory / kRunMarker;
    // Read before this run stores anything in the folder; the files themselves are read later.
    StoredFiles stored = stored_files(directory);
    const bool crashed = fs::exists(marker, error) || !stored.reports.empty();
    if (!write_run_marker(marker)) {
        diagnose(options, "Not started: the run marker cannot be written.");
        started_up();
        return false;
    }

    auto shared = std::make_shared<const Options>(std::move(options));
    core_->options = shared;
    core_->dsn = dsn;
    core_->directory = directory;
    core_->crashed_last_run = crashed;
    core_->crashed_during_startup = crashed_during_startup;
    core_->scope = std::move(scope);
    core_->executor = connection.executor;
    core_->transport = std::make_unique<EnvelopeTransport>(
        *dsn, std::move(connection.session), *connection.executor, shared->max_queued_envelopes);
    core_->started = true;
    const std::uint64_t number = ++core_->start_number;
    core_->sending_earlier = !stored.reports.empty() || !stored.envelopes.empty();
    if (core_->sending_earlier) {
        core_->earlier_files = std::make_unique<StoredFiles>(std::move(stored));
        core_->executor->post([core = core_, number] { Core::send_earlier_runs(core, number); });
    }

    if (shared->enable_crash_handler) {
        core_->crash_event_id = random_hex_id(32);
        nlohmann::json common = nlohmann::json::object();
        add_common_members(*shared, common);
        const std::string members = dump(common);
        core_->crash_handler = detail::install_crash_handler(
            directory, core_->crash_event_id, members.substr(1, members.size() - 2),
            dump({{"name", kClientName}, {"version", kClientVersion}}));
        if (core_->crash_handler) {
            core_->executor->post([] { detail::prepare_unwinding(); });
        } else {
            diagnose(*shared, "The crash handler belongs to another client.");
        }
    }
    core_->rebuild_crash_context();
    started_up();
    return true;
}

bool CrashReporter::is_started() const {
    std::lock_guard lock(core_->mutex);
    return core_->started;
}

bool CrashReporter::crashed_last_run() const {
    std::lock_guard lock(core_->mutex);
    return core_->started && core_->crashed_last_run;
}

std::shared_ptr<const Options> CrashReporter::options() const {
    std::lock_guard lock(core_->mutex);
    return core_->started ? core_->options : nullptr;
}

bool CrashReporter::crashed_during_startup() const {
    std::lock_guard lock(core_->mutex);
    return core_->started && core_->crashed_during_startup;
}

void CrashReporter::add_breadcrumb(Breadcrumb breadcrumb) {
    std::shared_ptr<const Options> options;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->started) {
            return;
        }
        options = core_->options;
    }
    if (options->before_breadcrumb) {
        auto kept = options->before_breadcrumb(std::move(breadcrumb));
        if (!kept) {
            return;
        }
        breadcrumb = std::move(*kept);
    }
    std::lock_guard lock(core_->mutex);
    if (!core_->started) {
        return;
    }
    if (options->max_breadcrumbs == 0) {
        return;
    }
    core_->scope.add_breadcrumb(std::move(breadcrumb), options->max_breadcrumbs);
    core_->add_crash_breadcrumb(core_->scope.breadcrumbs().back());
}

void CrashReporter::configure_scope(const std::function<void(Scope&)>& change) {
    std::lock_guard lock(core_->mutex);
    if (!core_->started) {
        return;
    }
    change(core_->scope);
    core_->rebuild_crash_context();
}

Scope CrashReporter::scope() const {
    std::lock_guard lock(core_->mutex);
    return core_->scope;
}

Transaction CrashReporter::start_transaction(std::string name, std::string operation) {
    TransactionContext context;
    context.name = std::move(name);
    context.operation = std::move(operation);
    return start_transaction(std::move(context));
}

Transaction CrashReporter::start_transaction(TransactionContext context, bool bind_to_scope) {
    std::shared_ptr<const Options> options;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->started) {
            return {};
        }
        options = core_->options;
    }
    auto trace = std::make_shared<detail::TraceState>();
    trace->core = core_;
    trace->name = std::move(context.name);
    trace->trace_id = context.trace_id.empty() ? random_hex_id(32) : std::move(context.trace_id);
    trace->parent_span_id = std::move(context.parent_span_id);
    trace->sampled = context.parent_sampled.value_or(options->traces_sample_rate &&
                                                     core_->draw(*options) < *options->traces_sample_rate);
    detail::TraceState::SpanRecord root;
    root.span_id = random_hex_id(16);
    root.parent_span_id = trace->parent_span_id;
    root.operation = std::move(context.operation);
    root.start = std::chrono::system_clock::now();
    trace->spans.push_back(std::move(root));
    Transaction transaction(std::move(trace), 0);
    if (bind_to_scope) {
        std::lock_guard lock(core_->mutex);
        if (core_->started) {
            core_->bound_span = transaction;
        }
    }
    return transaction;
}

Span CrashReporter::active_span() const {
    std::lock_guard lock(core_->mutex);
    return core_->started ? core_->bound_span : Span();
}

void CrashReporter::finish_active_span(const std::string& status) {
    const Span span = active_span();
    if (!span.trace_) {
        return;
    }
    // The root of a trace is its transaction.
    if (span.index_ == 0) {
        Transaction(span.trace_, 0).finish(status);
    } else {
        span.finish(status);
    }
}

std::size_t CrashReporter::queued_envelopes() const {
    std::lock_guard lock(core_->mutex);
    return (core_->transport ? core_->transport->queued() : 0) + core_->pending_events.size() +
           core_->events_in_build;
}

std::size_t CrashReporter::dropped_envelopes() const {
    std::lock_guard lock(core_->mutex);
    return (core_->transport ? core_->transport->dropped() : 0) + core_->dropped_events;
}

bool CrashReporter::idle() const {
    std::lock_guard lock(core_->mutex);
    return (!core_->transport || core_->transport->idle()) && !core_->building_events &&
           !core_->sending_earlier && core_->pending_events.empty() && core_->events_in_build == 0;
}

bool CrashReporter::flush(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint64_t number = 0;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->started || core_->closing) {
            return false;
        }
        number = core_->start_number;
    }
    // As close() does: the events captured and not yet built are built here, and what earlier runs left
    // is queued here when the executor has not come to it; builds and queueing under way elsewhere are
    // waited for, within the time given, so that everything captured is in the transport's queue.
    Core::build_pending_events(core_);
    Core::send_earlier_runs(core_, number);
    EnvelopeTransport* transport = nullptr;
    {
        std::unique_lock lock(core_->mutex);
        const bool built = core_->event_built.wait_until(lock, deadline, [&] {
            return !core_->started ||
                   (core_->events_in_build == 0 && core_->pending_events.empty() && !core_->sending_earlier);
        });
        if (!built || !core_->started) {
            return false;
        }
        transport = core_->transport.get();
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return transport->flush(std::max(left, std::chrono::milliseconds(0)));
}

void CrashReporter::close(std::chrono::milliseconds flush_timeout) {
    std::uint64_t number = 0;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->started || core_->closing) {
            return;
        }
        // From here no event is taken; every one taken before is stored and queued before sending stops.
        core_->closing = true;
        number = core_->start_number;
    }
    // Events captured and not yet built are built here; those the executor is building now are waited
    // for, so that each is queued, or stays stored for the next start, rather than finding the client
    // stopped.
    Core::build_pending_events(core_);
    // What earlier runs left goes out with the queue, within the same wait: queued here when the
    // executor has not come to it yet (a start closed soon after), waited for while the executor queues it.
    const bool flushing = flush_timeout.count() > 0;
    if (flushing) {
        Core::send_earlier_runs(core_, number);
    }
    std::unique_ptr<EnvelopeTransport> transport;
    bool handler = false;
    fs::path directory;
    {
        std::unique_lock lock(core_->mutex);
        core_->event_built.wait(lock, [&] {
            return core_->events_in_build == 0 && core_->pending_events.empty() &&
                   !(flushing && core_->sending_earlier);
        });
        core_->started = false;
        core_->closing = false;
        // What earlier runs left and this start did not queue stays for the next start.
        core_->sending_earlier = false;
        core_->earlier_files.reset();
        transport = std::move(core_->transport);
        handler = std::exchange(core_->crash_handler, false);
        directory = core_->directory;
    }
    if (handler) {
        detail::uninstall_crash_handler();
    }
    if (flush_timeout.count() > 0) {
        transport->flush(flush_timeout);
    }
    transport->close();
    std::error_code error;
    fs::remove(directory / kRunMarker, error);
}

}  // namespace tavit::platform::crash
