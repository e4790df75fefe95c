// The crash-report client of a process: made early (the logging set-up hands it to its handler) and
// started once options are known. Until start() and after close() every call does nothing.
//
// Run markers: start() leaves a marker on disk that only close() removes, so a process that ends without
// close() (a crash, a kill, an exit that skips the shutdown) is known at the next start as "crashed last
// run". With the crash handler on, a fatal signal writes its event to disk from the signal handler (with
// async-signal-safe calls only), with the crashing thread's frames relative to the loaded modules; the
// next start sends it. Every event and transaction is also kept in the folder until the service took it,
// so that what a crash or a lost network kept from going out is sent at the next start.
//
// All calls are thread-safe; the client serialises its own state and never calls out (breadcrumb
// filter, network) while holding its lock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tavit/async/Executor.h"
#include "tavit/crash/Event.h"
#include "tavit/crash/Options.h"
#include "tavit/crash/Scope.h"
#include "tavit/crash/Transaction.h"
#include "tavit/http/Session.h"

namespace tavit::platform::crash {

class CrashReporter {
  public:
    // What sending needs: a session (trusting the service) and the executor its requests run on, which
    // must not be one that close() is called from.
    struct Connection {
        http::Session session;
        async::Executor* executor = nullptr;
    };

    CrashReporter();
    // Closes.
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // False, and nothing starts, when the client is already started, the DSN is not one, or the
    // marker folder cannot be made.
    bool start(Options options, Connection connection);
    bool is_started() const;
    // Whether the run before this start ended without close(); false before start.
    bool crashed_last_run() const;
    // Whether the run before this start crashed while the client was starting; false before start.
    bool crashed_during_startup() const;
    // The options it was started with; none while not started.
    std::shared_ptr<const Options> options() const;

    // The event's id, or nothing when not started, sampled out, or the send queue is full.
    std::optional<std::string> capture_event(Event event);
    // Passes the breadcrumb through the options' filter, then adds it to the scope.
    void add_breadcrumb(Breadcrumb breadcrumb);
    void configure_scope(const std::function<void(Scope&)>& change);
    // A copy of the current scope.
    Scope scope() const;

    // A handle that records nothing when not started.
    Transaction start_transaction(std::string name, std::string operation);
    // The same for a context that may continue a trace. Bound to the scope, the transaction becomes the
    // active span until it finishes (or another one is bound), so that work done meanwhile can attach to it.
    Transaction start_transaction(TransactionContext context, bool bind_to_scope = false);
    // The span bound to the scope; a handle that records nothing when none is.
    Span active_span() const;
    // Finishes the span bound to the scope, as its own kind: a bound transaction is finished as a
    // transaction (sent, and no longer bound), a bound child span as a span. Nothing when none is bound.
    void finish_active_span(const std::string& status = "ok");

    // Envelopes waiting to be sent, and those dropped because the queue was full.
    std::size_t queued_envelopes() const;
    std::size_t dropped_envelopes() const;
    // True when nothing waits to be sent and nothing is being sent.
    bool idle() const;

    // Builds the events captured and not yet built, as close() does, queues what earlier runs left, unless it
    // is queued already, and waits up to `timeout` for all of it to go out; the client stays started. True
    // only once every event captured before the call has been answered by the service (events captured
    // meanwhile are waited for too); false when not started or time ran out first. For a process about to
    // stop the executor or the I/O thread its connection sends on, before it does. From plain code, not from
    // the connection's executor, and not while close() runs.
    bool flush(std::chrono::milliseconds timeout);

    // Waits up to `flush_timeout` for what is queued, then stops sending, removes the signal handlers
    // and the run marker. From plain code, not from the connection's executor. Idempotent.
    void close(std::chrono::milliseconds flush_timeout = std::chrono::seconds(2));

    struct Core;

  private:
    std::shared_ptr<Core> core_;
};

}  // namespace tavit::platform::crash
