#include "tavit/crash/CrashReporter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "Core.h"
#include "CrashHandler.h"
#include "tavit/system/Locations.h"

namespace tavit::platform::crash {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRunMarker = "running";
// Left while start() runs: found at the next start, the run before crashed while the client was starting.
constexpr const char* kStartMarker = "starting";

std::string dump(const nlohmann::json& value) {
    // Text that is not UTF-8 is repaired rather than losing the whole event.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void diagnose(const Options& options, const std::string& text) {
    if (options.debug) {
        std::fprintf(stderr, "[crash] %s\n", text.c_str());
    }
}

bool is_crash_report(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.starts_with("crash-") && path.extension() == ".json";
}

// The crash reports of earlier runs, oldest first; half-written ones are deleted.
std::vector<fs::path> stored_crash_reports(const fs::path& directory) {
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        const fs::path& path = entry.path();
        const std::string name = path.filename().string();
        if (name.starts_with("crash-") && path.extension() == ".tmp") {
            fs::remove(path, error);
        } else if (is_crash_report(path) && entry.is_regular_file(error)) {
            found.emplace_back(entry.last_write_time(error), path);
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> paths;
    for (auto& [time, path] : found) {
        paths.push_back(std::move(path));
    }
    return paths;
}

bool is_stored_envelope(const fs::path& path) {
    return path.filename().string().starts_with("envelope-") && path.extension() == ".env";
}

// The envelopes earlier runs could not send, oldest first (their names sort by time); half-written ones
// are deleted.
std::vector<fs::path> stored_envelopes(const fs::path& directory) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        const fs::path& path = entry.path();
        const std::string name = path.filename().string();
        if (name.starts_with("envelope-") && path.extension() == ".tmp") {
            fs::remove(path, error);
        } else if (is_stored_envelope(path) && entry.is_regular_file(error)) {
            found.push_back(path);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Writes the whole text through a temporary file, so that a crash meanwhile leaves no half envelope.
bool write_file_atomically(const fs::path& path, const std::string& text) {
    fs::path temporary = path;
    temporary.replace_extension(".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
}

// A sent copy is removed once the service answered for good; a missing answer or one that asks to come
// back later (429, 5xx) leaves it for the next start.
EnvelopeTransport::Completion remove_when_answered(fs::path stored) {
    return [stored = std::move(stored)](int status) {
        if (status != 0 && status != 429 && status < 500) {
            std::error_code ignored;
            fs::remove(stored, ignored);
        }
    };
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool write_run_marker(const fs::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << ::getpid() << "\n";
    return static_cast<bool>(out.flush());
}

void add_common_members(const Options& options, nlohmann::json& payload) {
    payload["platform"] = "native";
    if (!options.environment.empty()) {
        payload["environment"] = options.environment;
    }
    if (!options.release.empty()) {
        payload["release"] = options.release;
    }
    if (!options.dist.empty()) {
        payload["dist"] = options.dist;
    }
    payload["sdk"] = {{"name", kClientName}, {"version", kClientVersion}};
}

constexpr std::string_view kBreadcrumbsOpen = R"("breadcrumbs":{"values":[)";
constexpr std::string_view kBreadcrumbsClose = "]},";

// The event's members but the breadcrumbs, as one JSON object writes them, keys in order.
std::string event_members(const detail::HeldEvent& event, const Options& options) {
    nlohmann::json payload{{"event_id", event.event_id},
                           {"timestamp", timestamp_seconds(event.timestamp)},
                           {"level", event.level}};
    add_common_members(options, payload);
    if (!event.message.empty()) {
        payload["message"] = {{"formatted", event.message}};
    }
    if (!event.fingerprint.empty()) {
        payload["fingerprint"] = event.fingerprint;
    }
    if (!event.exceptions.empty()) {
        nlohmann::json values = nlohmann::json::array();
        for (const auto& [type, value] : event.exceptions) {
            values.push_back({{"type", type}, {"value", value}});
        }
        payload["exception"] = {{"values", std::move(values)}};
    }
    payload["tags"] = event.tags;
    return dump(payload);
}

// The event's payload: "breadcrumbs" sorts before every other member, so its held texts lead.
std::string event_payload(const CrashReporter::Core::PendingEvent& pending) {
    const std::string members = event_members(*pending.record, *pending.options);
    std::size_t size = kBreadcrumbsOpen.size() + kBreadcrumbsClose.size() + members.size() + 1;
    for (const auto& text : pending.breadcrumbs) {
        size += text->size() + 1;
    }
    std::string text;
    text.reserve(size);
    text.push_back('{');
    text.append(kBreadcrumbsOpen);
    for (std::size_t i = 0; i < pending.breadcrumbs.size(); ++i) {
        if (i > 0) {
            text.push_back(',');
        }
        text.append(*pending.breadcrumbs[i]);
    }
    text.append(kBreadcrumbsClose);
    text.append(members, 1);
    return text;
}

// Stored envelopes are named by time, so that the next start sends them in order.
std::string envelope_file_name(const std::string& id) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%020lld",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::string name = "envelope-";
    name.append(stamp).append("-").append(id).append(".env");
    return name;
}

// Without "sent_at": the transport writes it as the envelope goes out, which for a stored one may be a
// later run.
nlohmann::json envelope_header(const std::string& event_id) {
    return {{"event_id", event_id}, {"sdk", {{"name", kClientName}, {"version", kClientVersion}}}};
}

}  // namespace

std::string make_envelope(const nlohmann::json& header, const std::string& item_type,
                          const std::string& payload) {
    const nlohmann::json item{{"type", item_type}, {"length", payload.size()}};
    return dump(header) + "\n" + dump(item) + "\n" + payload + "\n";
}

std::string iso8601_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(milliseconds % 1000));
    return text;
}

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

void CrashReporter::Core::rebuild_crash_context() {
    // The events waiting take their texts now: the scope's breadcrumbs may have been replaced.
    for (auto& pending : pending_events) {
        take_breadcrumb_texts(pending);
    }
    retained_texts.clear();
    first_breadcrumb += breadcrumb_texts.size();
    first_retained = first_breadcrumb;
    breadcrumb_texts.clear();
    for (const auto& breadcrumb : scope.breadcrumbs()) {
        breadcrumb_texts.push_back(std::make_shared<const std::string>(dump(to_json(breadcrumb))));
    }
    if (!crash_handler) {
        return;
    }
    nlohmann::json members{{"event_id", crash_event_id}, {"level", "fatal"}, {"tags", scope.tags()}};
    add_common_members(members);
    const std::string text = dump(members);
    crash_members.assign(text, 1, text.size() - 2);
    crash_context.assign(kBreadcrumbsOpen);
    for (std::size_t i = 0; i < breadcrumb_texts.size(); ++i) {
        if (i > 0) {
            crash_context.push_back(',');
        }
        crash_context.append(*breadcrumb_texts[i]);
    }
    crash_context.append(kBreadcrumbsClose);
    crash_context.append(crash_members);
    publish_crash_context();
}

void CrashReporter::Core::add_crash_breadcrumb(const Breadcrumb& breadcrumb) {
    auto text = std::make_shared<const std::string>(dump(to_json(breadcrumb)));
    const std::size_t tail = kBreadcrumbsClose.size() + crash_members.size();
    if (crash_handler) {
        // The new text goes in before the tail; the texts the scope let go leave from the front.
        std::string entry;
        entry.reserve(text->size() + 1);
        if (!breadcrumb_texts.empty()) {
            entry.push_back(',');
        }
        entry.append(*text);
        crash_context.insert(crash_context.size() - tail, entry);
    }
    breadcrumb_texts.push_back(std::move(text));
    while (breadcrumb_texts.size() > scope.breadcrumbs().size()) {
        if (crash_handler) {
            // The oldest text and the comma after it (there is always a newer text behind it).
            crash_context.erase(kBreadcrumbsOpen.size(), breadcrumb_texts.front()->size() + 1);
        }
        // Kept while an event waiting to be built holds it.
        if (oldest_needed_breadcrumb() <= first_breadcrumb) {
            retained_texts.push_back(std::move(breadcrumb_texts.front()));
        } else {
            retained_texts.clear();
            first_retained = first_breadcrumb + 1;
        }
        breadcrumb_texts.pop_front();
        ++first_breadcrumb;
    }
    publish_crash_context();
}

void CrashReporter::Core::take_breadcrumb_texts(PendingEvent& pending) {
    if (pending.texts_taken) {
        return;
    }
    pending.breadcrumbs.reserve(pending.breadcrumb_count);
    for (std::uint64_t number = pending.first_breadcrumb;
         number < pending.first_breadcrumb + pending.breadcrumb_count; ++number) {
        if (number >= first_breadcrumb) {
            pending.breadcrumbs.push_back(breadcrumb_texts[number - first_breadcrumb]);
        } else {
            pending.breadcrumbs.push_back(retained_texts[number - first_retained]);
        }
    }
    pending.texts_taken = true;
}

std::uint64_t CrashReporter::Core::oldest_needed_breadcrumb() const {
    // Events wait in the order they were captured: the first one that still needs texts needs the oldest.
    for (const auto& pending : pending_events) {
        if (!pending.texts_taken) {
            return pending.first_breadcrumb;
        }
    }
    return UINT64_MAX;
}

void CrashReporter::Core::drop_unneeded_texts() {
    const std::uint64_t needed = std::min(oldest_needed_breadcrumb(), first_breadcrumb);
    while (!retained_texts.empty() && first_retained < needed) {
        retained_texts.pop_front();
        ++first_retained;
    }
    if (retained_texts.empty()) {
        first_retained = first_breadcrumb;
    }
}

void CrashReporter::Core::publish_crash_context() {
    if (!crash_handler) {
        return;
    }
    if (!detail::publish_crash_context(crash_context, crash_context.size() - crash_members.size())) {
        // Too large: the breadcrumbs give way, the rest is small.
        detail::publish_crash_context(crash_members);
    }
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

void CrashReporter::Core::release(PendingEvent& pending) {
    if (pending.record && !detail::release_pending_event(*pending.record)) {
        // A fatal signal is being handled and may be reading it: it stays.
        static_cast<void>(pending.record.release());
    }
}

void CrashReporter::Core::build_pending_events(const std::shared_ptr<Core>& core) {
    for (;;) {
        PendingEvent pending;
        fs::path stored;
        {
            std::lock_guard lock(core->mutex);
            if (core->pending_events.empty()) {
                core->building_events = false;
                return;
            }
            core->take_breadcrumb_texts(core->pending_events.front());
            pending = std::move(core->pending_events.front());
            core->pending_events.pop_front();
            core->drop_unneeded_texts();
            ++core->events_in_build;
            stored = pending.record->path;
        }
        std::string envelope;
        try {
            const std::string payload = event_payload(pending);
            const nlohmann::json item{{"type", "event"}, {"length", payload.size()}};
            envelope =
                dump(envelope_header(pending.record->event_id)) + "\n" + dump(item) + "\n" + payload + "\n";
        } catch (...) {
            // Nothing to send; the event is lost, as one the transport refuses.
        }
        // Stored outside the lock, so that callers capturing meanwhile do not wait for the disk.
        const bool kept = !envelope.empty() && write_file_atomically(stored, envelope);
        std::lock_guard lock(core->mutex);
        release(pending);
        // Queued while the client sends; otherwise the stored copy waits for the next start. close()
        // waits for this build, so only a client destroyed without close() is found stopped here.
        const bool queued =
            !envelope.empty() && core->started &&
            core->transport->send(std::move(envelope),
                                  kept ? remove_when_answered(stored) : EnvelopeTransport::Completion{});
        if (!queued && core->started) {
            ++core->dropped_events;
        }
        if (--core->events_in_build == 0) {
            core->event_built.notify_all();
        }
    }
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
    auto reports = stored_crash_reports(directory);
    const bool crashed = fs::exists(marker, error) || !reports.empty();
    if (!write_run_marker(marker)) {
        diagnose(options, "Not started: the run marker cannot be written.");
        started_up();
        return false;
    }
    while (reports.size() > options.max_stored_crash_reports) {
        fs::remove(reports.front(), error);
        reports.erase(reports.begin());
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

    for (const fs::path& report : reports) {
        const auto text = read_file(report);
        nlohmann::json event = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
        if (!event.is_object() || core_->draw(*shared) >= shared->sample_rate) {
            fs::remove(report, error);
            continue;
        }
        const std::string id = event.value("event_id", std::string());
        // Kept for the next start when no answer came or the service could not take it now.
        core_->transport->send(make_envelope(envelope_header(id), "event", dump(event)),
                               remove_when_answered(report));
    }
    // Then what earlier runs captured but could not send: an error logged just before a crash.
    auto envelopes = stored_envelopes(directory);
    while (envelopes.size() > shared->max_stored_envelopes) {
        fs::remove(envelopes.front(), error);
        envelopes.erase(envelopes.begin());
    }
    for (const fs::path& stored : envelopes) {
        std::optional<std::string> envelope = read_file(stored);
        if (!envelope || !core_->transport->send(std::move(*envelope), remove_when_answered(stored))) {
            break;
        }
    }

    if (shared->enable_crash_handler) {
        core_->crash_event_id = random_hex_id(32);
        nlohmann::json common = nlohmann::json::object();
        add_common_members(*shared, common);
        const std::string members = dump(common);
        core_->crash_handler = detail::install_crash_handler(
            directory, core_->crash_event_id, members.substr(1, members.size() - 2),
            dump({{"name", kClientName}, {"version", kClientVersion}}));
        if (!core_->crash_handler) {
            diagnose(*shared, "The crash handler belongs to another client.");
        } else {
            // Off the caller's thread, which may be one that must answer quickly (the host's main thread).
            connection.executor->post([] { detail::prepare_unwinding(); });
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

std::optional<std::string> CrashReporter::capture_event(Event event) {
    std::shared_ptr<const Options> options;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->started) {
            return std::nullopt;
        }
        options = core_->options;
    }
    if (core_->draw(*options) >= options->sample_rate) {
        return std::nullopt;
    }
    if (event.event_id.empty()) {
        event.event_id = random_hex_id(32);
    }
    if (!event.timestamp) {
        event.timestamp = std::chrono::system_clock::now();
    }
    std::string id = event.event_id;

    // What the event needs is taken under the lock; the envelope is built and stored outside it, on the
    // connection's executor, while the crash handler holds the event in case the process ends first.
    bool post = false;
    bool build_here = false;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->started || core_->closing) {
            return std::nullopt;
        }
        const std::size_t queued =
            core_->transport->queued() + core_->pending_events.size() + core_->events_in_build;
        if (queued >= options->max_queued_envelopes) {
            ++core_->dropped_events;
            return std::nullopt;
        }
        Core::PendingEvent pending;
        pending.record = std::make_unique<detail::HeldEvent>();
        detail::HeldEvent& record = *pending.record;
        record.path = core_->directory.native();
        record.path.append("/").append(envelope_file_name(id));
        record.event_id = std::move(event.event_id);
        record.timestamp = *event.timestamp;
        record.level = level_name(event.level);
        record.message = std::move(event.message);
        record.fingerprint = std::move(event.fingerprint);
        record.exceptions.reserve(event.exceptions.size());
        for (auto& exception : event.exceptions) {
            record.exceptions.emplace_back(std::move(exception.type), std::move(exception.value));
        }
        record.tags = core_->scope.tags();
        for (auto& [key, value] : event.tags) {
            record.tags[key] = std::move(value);
        }
        pending.options = std::move(options);
        // The breadcrumbs held now are taken by number; their texts stay until the event is built.
        pending.first_breadcrumb = core_->first_breadcrumb;
        pending.breadcrumb_count = core_->breadcrumb_texts.size();
        // Without a handler that would write it out at a crash, the event is stored before the call
        // returns.
        build_here = !core_->crash_handler || core_->executor == nullptr ||
                     !detail::hold_pending_event(*pending.record);
        core_->pending_events.push_back(std::move(pending));
        post = !build_here && !std::exchange(core_->building_events, true);
        if (build_here) {
            core_->building_events = true;
        }
    }
    if (build_here) {
        Core::build_pending_events(core_);
    } else if (post) {
        core_->executor->post([core = core_] { Core::build_pending_events(core); });
    }
    return id;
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
           core_->pending_events.empty() && core_->events_in_build == 0;
}

void CrashReporter::close(std::chrono::milliseconds flush_timeout) {
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->started || core_->closing) {
            return;
        }
        // From here no event is taken; every one taken before is stored and queued before sending stops.
        core_->closing = true;
    }
    // Events captured and not yet built are built here; those the executor is building now are waited
    // for, so that each is queued, or stays stored for the next start, rather than finding the client
    // stopped.
    Core::build_pending_events(core_);
    std::unique_ptr<EnvelopeTransport> transport;
    bool handler = false;
    fs::path directory;
    {
        std::unique_lock lock(core_->mutex);
        core_->event_built.wait(lock,
                                [&] { return core_->events_in_build == 0 && core_->pending_events.empty(); });
        core_->started = false;
        core_->closing = false;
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
