// Performance tracing: a transaction is the root span of one trace; spans are its timed children.
// Sampling is decided when the transaction starts (the traces sample rate); an unsampled one records
// nothing and sends nothing. Finishing the transaction sends it with its finished spans; spans still
// open then are left out. Handles are cheap to copy and may be used from any thread.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavit::platform::crash {

namespace detail {
struct TraceState;
}

class Span {
  public:
    // A handle that records nothing (no client started).
    Span() = default;

    Span start_child(std::string operation, std::string description = {}) const;
    void set_data(const std::string& key, nlohmann::json value) const;
    // "ok", "cancelled", "internal_error", "deadline_exceeded" ...; only the first call counts.
    void finish(const std::string& status = "ok") const;

    bool is_sampled() const;
    // 32 hexadecimal digits; empty for a handle that records nothing.
    std::string trace_id() const;
    // 16 hexadecimal digits.
    std::string span_id() const;
    // The W3C "traceparent" value: "00-<trace id>-<span id>-01" (or "-00" when not sampled).
    std::string traceparent() const;
    // The span this one belongs to: its parent inside the trace, or, for a transaction that continues a
    // trace begun elsewhere, the remote parent; empty when there is none.
    std::string parent_span_id() const;
    std::string operation() const;
    bool is_finished() const;
    // The status given when it finished; empty while open.
    std::string status() const;

    // The same span of the same trace (copies of one handle compare equal).
    friend bool operator==(const Span& lhs, const Span& rhs) {
        return lhs.trace_ == rhs.trace_ && lhs.index_ == rhs.index_;
    }

  protected:
    Span(std::shared_ptr<detail::TraceState> trace, std::size_t index)
        : trace_(std::move(trace)), index_(index) {}

    std::shared_ptr<detail::TraceState> trace_;
    std::size_t index_ = 0;

    friend class CrashReporter;
};

class Transaction : public Span {
  public:
    Transaction() = default;
    const std::string& name() const;
    // Finishes the root span and sends the transaction when sampled. Only the first call counts.
    void finish(const std::string& status = "ok") const;

  private:
    using Span::Span;
    friend class CrashReporter;
};

// Where a transaction starts: a new trace, or the continuation of a trace begun in another process (a web
// page) whose ids travel with the work.
struct TransactionContext {
    std::string name;
    std::string operation;
    // 32 lower-case hexadecimal digits (see parse_trace_id); empty: a new trace.
    std::string trace_id;
    // 16 lower-case hexadecimal digits (see parse_span_id); empty: no parent.
    std::string parent_span_id;
    // The parent's sampling decision; none: decided here by the traces sample rate.
    std::optional<bool> parent_sampled;
};

// A trace id as the protocol writes it (32 lower-case hexadecimal digits), read from 32 hexadecimal digits
// or from the hyphenated UUID form, in either letter case; nothing for any other text.
std::optional<std::string> parse_trace_id(std::string_view text);
// A span id (16 hexadecimal digits, either letter case) in lower case; nothing for any other text.
std::optional<std::string> parse_span_id(std::string_view text);

}  // namespace tavit::platform::crash
