/*
 * Validates trace and span ids, records timed spans and turns a finished trace into one JSON
 * payload. A Span handle pairs the shared trace state with an index into its span records, so
 * copies of a handle act on the same record. Starting a child appends a record and finishing a
 * span stamps its end; finishing the transaction closes the root, gathers the ended children and
 * hands the payload to the core. Without a trace, calls do nothing or return empty or false. Span
 * records are reached under the trace's mutex.
 */
#include "tavit/crash/Transaction.h"

#include <cctype>

#include "Core.h"

namespace tavit::platform::crash {

namespace {

std::optional<std::string> lower_hex(std::string_view text, std::size_t digits) {
    if (text.size() != digits) {
        return std::nullopt;
    }
    std::string result;
    result.reserve(digits);
    for (const char c : text) {
        // The casts matter: the cctype functions are undefined for negative values, which a plain
        // char above 0x7F can have.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        result.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return result;
}

}  // namespace

std::optional<std::string> parse_trace_id(std::string_view text) {
    // The 8-4-4-4-12 form: 36 characters less 4 hyphens leave the 32 digits lower_hex expects.
    if (text.size() == 36) {
        std::string digits;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
            // Refuses both a missing hyphen at one of the four places and a hyphen anywhere else.
            if ((text[i] == '-') != hyphen_place) {
                return std::nullopt;
            }
            if (!hyphen_place) {
                digits.push_back(text[i]);
            }
        }
        return lower_hex(digits, 32);
    }
    return lower_hex(text, 32);
}

std::optional<std::string> parse_span_id(std::string_view text) {
    return lower_hex(text, 16);
}

Span Span::start_child(std::string operation, std::string description) const {
    if (!trace_) {
        return {};
    }
    std::lock_guard lock(trace_->mutex);
    if (trace_->finished || !trace_->sampled) {
        // The child still carries the trace's ids, for propagation.
        return *this;
    }
    detail::TraceState::SpanRecord record;
    record.span_id = random_hex_id(16);
    // The parent's id is copied before the append, so the record links to its parent by id and not
    // by position.
    record.parent_span_id = trace_->spans[index_].span_id;
    record.operation = std::move(operation);
    record.description = std::move(description);
    record.start = std::chrono::system_clock::now();
    trace_->spans.push_back(std::move(record));
    // The new record is last, so its index is the size less one: with a root and one child
    // present, the next child gets index 2. Appending leaves the indexes held by earlier handles
    // right.
    return Span(trace_, trace_->spans.size() - 1);
}

void Span::set_data(const std::string& key, nlohmann::json value) const {
    if (!trace_) {
        return;
    }
    std::lock_guard lock(trace_->mutex);
    // Writing by key turns a null JSON value into an object, which is the form Transaction::finish
    // looks for when it exports the data.
    trace_->spans[index_].data[key] = std::move(value);
}

void Span::finish(const std::string& status) const {
    if (!trace_) {
        return;
    }
    std::lock_guard lock(trace_->mutex);
    auto& record = trace_->spans[index_];
    // The first finish wins: a later call changes neither the end time nor the status.
    if (!record.end) {
        record.end = std::chrono::system_clock::now();
        record.status = status;
    }
}

bool Span::is_sampled() const {
    return trace_ && trace_->sampled;
}

std::string Span::trace_id() const {
    return trace_ ? trace_->trace_id : std::string();
}

std::string Span::span_id() const {
    if (!trace_) {
        return {};
    }
    std::lock_guard lock(trace_->mutex);
    return trace_->spans[index_].span_id;
}

std::string Span::traceparent() const {
    if (!trace_) {
        return {};
    }
    // With a 32-digit trace id and a 16-digit span id this is 55 characters; the last field tells
    // the receiver whether the trace is sampled.
    return "00-" + trace_id() + "-" + span_id() + (is_sampled() ? "-01" : "-00");
}

std::string Span::parent_span_id() const {
    if (!trace_) {
        return {};
    }
    std::lock_guard lock(trace_->mutex);
    return trace_->spans[index_].parent_span_id;
}

std::string Span::operation() const {
    if (!trace_) {
        return {};
    }
    std::lock_guard lock(trace_->mutex);
    return trace_->spans[index_].operation;
}

bool Span::is_finished() const {
    if (!trace_) {
        return false;
    }
    std::lock_guard lock(trace_->mutex);
    return trace_->spans[index_].end.has_value();
}

std::string Span::status() const {
    if (!trace_) {
        return {};
    }
    std::lock_guard lock(trace_->mutex);
    return trace_->spans[index_].status;
}

const std::string& Transaction::name() const {
    // The function returns a reference, so the empty name needs storage that outlives the call.
    static const std::string none;
    return trace_ ? trace_->name : none;
}

void Transaction::finish(const std::string& status) const {
    if (!trace_) {
        return;
    }
    // The trace holds its core weakly. This shared pointer keeps the core alive until the payload
    // is handed over; if the core is already gone, the trace is still marked finished but nothing
    // is sent.
    const auto core = trace_->core.lock();
    if (core) {
        // A finished transaction is no longer where new work attaches.
        std::lock_guard lock(core->mutex);
        // Cleared only on a match, so finishing one transaction leaves a different bound span in
        // place.
        if (core->bound_span == *this) {
            core->bound_span = Span();
        }
    }
    nlohmann::json payload;
    {
        // The core's mutex was released above, so this method never holds both mutexes at once.
        std::lock_guard lock(trace_->mutex);
        // Tested and set under one lock, so of several calls, even concurrent ones, only the first
        // goes on to build a payload.
        if (trace_->finished) {
            return;
        }
        trace_->finished = true;
        auto& root = trace_->spans.front();
        // A root already ended through Span::finish keeps its own time and status.
        if (!root.end) {
            root.end = std::chrono::system_clock::now();
            root.status = status;
        }
        if (!trace_->sampled) {
            return;
        }
        nlohmann::json spans = nlohmann::json::array();
        // Index 0 is the root, which goes into the trace context below and not into the list of
        // spans.
        for (std::size_t i = 1; i < trace_->spans.size(); ++i) {
            const auto& span = trace_->spans[i];
            // A child still open has no end time to report and is left out: with one ended and one
            // open child, the payload lists one span.
            if (!span.end) {
                continue;
            }
            nlohmann::json object{{"trace_id", trace_->trace_id},
                                  {"span_id", span.span_id},
                                  {"parent_span_id", span.parent_span_id},
                                  {"op", span.operation},
                                  {"status", span.status},
                                  {"start_timestamp", timestamp_seconds(span.start)},
                                  {"timestamp", timestamp_seconds(*span.end)}};
            if (!span.description.empty()) {
                object["description"] = span.description;
            }
            if (span.data.is_object()) {
                object["data"] = span.data;
            }
            spans.push_back(std::move(object));
        }
        payload = {{"event_id", random_hex_id(32)},
                   {"type", "transaction"},
                   {"transaction", trace_->name},
                   {"start_timestamp", timestamp_seconds(root.start)},
                   {"timestamp", timestamp_seconds(*root.end)},
                   {"contexts",
                    {{"trace",
                      {{"trace_id", trace_->trace_id},
                       {"span_id", root.span_id},
                       {"op", root.operation},
                       {"status", root.status}}}}},
                   {"spans", std::move(spans)}};
        // This parent belongs to the trace itself, not to a record, and is written only when there
        // is one.
        if (!trace_->parent_span_id.empty()) {
            payload["contexts"]["trace"]["parent_span_id"] = trace_->parent_span_id;
        }
    }
    // Called after the trace's mutex is released, so the core's work does not block threads that
    // use its spans.
    if (core) {
        core->capture_transaction(std::move(payload));
    }
}

}  // namespace tavit::platform::crash
