// Sends envelopes to a project's envelope endpoint, one at a time, in the order given. Callers never
// wait: send() queues and returns, and when the queue holds its limit the new envelope is dropped, so an
// unreachable service costs a bounded amount of memory. Nothing is retried; each envelope's completion
// says whether the service answered. Each envelope's header gets its "sent_at" as it goes out.
//
// Its tasks belong to its own scope, which close() and the destructor close: the session's I/O thread
// must outlive the transport.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "tavit/async/Executor.h"
#include "tavit/crash/Dsn.h"
#include "tavit/http/Session.h"

namespace tavit::platform::crash {

class EnvelopeTransport {
  public:
    // Runs on the transport's executor with the answer's status, or 0 when no answer came.
    using Completion = std::function<void(int status)>;

    EnvelopeTransport(const Dsn& dsn, http::Session session, async::Executor& executor,
                      std::size_t max_queued);
    ~EnvelopeTransport();
    EnvelopeTransport(const EnvelopeTransport&) = delete;
    EnvelopeTransport& operator=(const EnvelopeTransport&) = delete;

    // False (and `done` is not called) when the queue is full or the transport closed. Any thread.
    bool send(std::string envelope, Completion done = {});

    // Waiting, not counting the one being sent.
    std::size_t queued() const;
    std::size_t dropped() const;
    // True when nothing waits and nothing is being sent.
    bool idle() const;
    // Waits until nothing is waiting or being sent, at most `timeout`; true when all went out. Not from
    // the transport's executor.
    bool flush(std::chrono::milliseconds timeout);
    // Drops what waits and cancels the transfer in flight. From plain code; idempotent.
    void close();

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tavit::platform::crash
