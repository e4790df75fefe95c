// A lock that coroutines take one at a time, in the order they asked for it; nothing blocks a thread.
//
//     const FifoLock::Held held = co_await lock.take();   // let go when `held` goes
//
// A waiter whose task is stopped (its handle cancelled) leaves the line as the stop is requested and ends
// with TaskCancelled, without ever holding the lock; one whose stop comes after the lock was handed to it,
// before it ran again, hands the lock on and ends the same way. A waiter destroyed while it waits (its scope
// closed) leaves the line, and one destroyed once the lock was handed to it hands it on, so no stopped task
// keeps the others waiting.
#pragma once

#include <coroutine>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "tavit/async/Task.h"

namespace tavit::platform::async {

class FifoLock {
  public:
    FifoLock() = default;
    FifoLock(const FifoLock&) = delete;
    FifoLock& operator=(const FifoLock&) = delete;

    // The lock held: let go when destroyed. An empty one holds nothing.
    class Held {
      public:
        Held() = default;
        explicit Held(FifoLock* lock) : lock_(lock) {}
        Held(Held&& other) noexcept
            : lock_(std::exchange(other.lock_, nullptr)), owner_(std::move(other.owner_)) {}
        Held& operator=(Held&& other) noexcept {
            if (this != &other) {
                reset();
                lock_ = std::exchange(other.lock_, nullptr);
                owner_ = std::move(other.owner_);
            }
            return *this;
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() { reset(); }
        explicit operator bool() const { return lock_ != nullptr; }
        // Keeps what owns the lock (a shared lock's owner) until the lock is let go.
        void keep(std::shared_ptr<const void> owner) { owner_ = std::move(owner); }

      private:
        void reset() {
            if (lock_ != nullptr) {
                std::exchange(lock_, nullptr)->release();
            }
            owner_.reset();
        }
        FifoLock* lock_ = nullptr;
        std::shared_ptr<const void> owner_;
    };

    class Awaiter;

    // `co_await lock.take()`: the lock, once every task that asked before has let go of it.
    Awaiter take() noexcept;

    bool held() const;
    std::size_t waiting() const;

  private:
    enum class State { waiting, granted, cancelled };
    void release();
    // Under the mutex.
    void grant_next(std::optional<detail::Suspended>& resume);

    mutable std::mutex mutex_;
    bool held_ = false;
    std::list<Awaiter*> waiters_;

    friend class Awaiter;
};

class FifoLock::Awaiter {
  public:
    explicit Awaiter(FifoLock* lock) noexcept : lock_(lock) {}
    Awaiter(const Awaiter&) = delete;
    Awaiter& operator=(const Awaiter&) = delete;
    ~Awaiter();

    bool await_ready() const noexcept { return false; }
    template <detail::RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        stop_ = h.promise().stop;
        {
            std::lock_guard lock(lock_->mutex_);
            if (!lock_->held_ && lock_->waiters_.empty()) {
                lock_->held_ = true;
                state_ = State::granted;
                return false;
            }
            suspended_ = detail::Suspended::of(h);
            position_ = lock_->waiters_.insert(lock_->waiters_.end(), this);
        }
        // Runs at once when the stop came already.
        on_stop_.emplace(stop_, Cancel{this});
        return true;
    }
    Held await_resume();

  private:
    struct Cancel {
        Awaiter* awaiter;
        void operator()() const noexcept { awaiter->cancel(); }
    };
    void cancel() noexcept;

    FifoLock* lock_;
    State state_ = State::waiting;
    bool resumed_ = false;
    std::stop_token stop_;
    detail::Suspended suspended_;
    std::list<Awaiter*>::iterator position_;
    std::optional<std::stop_callback<Cancel>> on_stop_;

    friend class FifoLock;
};

inline FifoLock::Awaiter FifoLock::take() noexcept {
    return Awaiter(this);
}

}  // namespace tavit::platform::async
