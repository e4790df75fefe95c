// Events captured and not stored yet: taken under the lock, held by the crash handler, and built, stored and
// queued on the connection's executor.
#include "Core.h"

#include <cstdio>

namespace tavit::platform::crash {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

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
        } catch (const std::exception& error) {
            // Nothing to send (out of memory): the event is lost, as one the transport refuses.
            std::fprintf(stderr, "[crash] An event could not be written: %s\n", error.what());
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

}  // namespace tavit::platform::crash
