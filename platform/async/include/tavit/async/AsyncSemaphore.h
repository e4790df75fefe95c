// A counting semaphore for coroutines with FIFO fairness: release() hands the permit straight to the
// longest waiter, which is posted to its executor. Nothing blocks a thread.
#pragma once

#include <coroutine>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include "tavit/async/Task.h"

namespace tavit::platform::async {

class AsyncSemaphore {
  public:
    explicit AsyncSemaphore(std::size_t permits) : permits_(permits) {}
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    struct Awaiter {
        AsyncSemaphore* semaphore;
        bool await_ready() const noexcept { return false; }
        template <detail::RuntimePromise P>
        bool await_suspend(std::coroutine_handle<P> h) {
            return semaphore->enqueue(detail::Suspended::of(h));
        }
        void await_resume() const noexcept {}
    };

    // `co_await semaphore.acquire()`: takes a permit, waiting in line when none is free.
    Awaiter acquire() noexcept { return Awaiter{this}; }
    // Takes a permit only when one is free and nobody waits.
    bool try_acquire();
    void release();
    std::size_t available() const;

  private:
    bool enqueue(detail::Suspended waiter);

    mutable std::mutex mutex_;
    std::size_t permits_;
    std::deque<detail::Suspended> waiters_;
};

}  // namespace tavit::platform::async
