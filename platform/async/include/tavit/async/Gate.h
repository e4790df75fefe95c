// A FIFO gate: coroutines wait until it opens. Checking the state and queueing a waiter happen under one
// lock, and so do opening and taking the queue, so no waiter is ever missed. Opening resumes the waiters
// in arrival order, each once, by posting it to the executor it was waiting on (never inline). Waiting
// on an open gate continues at once. A gate that never opens keeps its waiters suspended.
#pragma once

#include <coroutine>
#include <mutex>
#include <utility>
#include <vector>

#include "tavit/async/Task.h"

namespace tavit::platform::async {

class Gate {
  public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // Opens the gate and posts every waiter; opening an open gate does nothing.
    void open();
    bool is_open() const;
    std::size_t waiting() const;

    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return false; }
        template <detail::RuntimePromise P>
        bool await_suspend(std::coroutine_handle<P> h) {
            return gate->enqueue(detail::Suspended::of(h));
        }
        void await_resume() const noexcept {}
    };

    // `co_await gate.wait()`
    Awaiter wait() noexcept { return Awaiter{this}; }

  private:
    // Returns false (do not suspend) when the gate is open.
    bool enqueue(detail::Suspended waiter);

    mutable std::mutex mutex_;
    bool open_ = false;
    std::vector<detail::Suspended> waiters_;
};

}  // namespace tavit::platform::async
