// Performance tracing: a transaction is the root span of one trace; spans are its timed children.
// Sampling is decided when the transaction starts (the traces sample rate); an unsampled one records
// nothing and sends nothing. Finishing the transaction sends it with its finished spans; spans still
// open then are left out. Handles are cheap to copy and may be used from any thread.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace tavit::platform::crash
