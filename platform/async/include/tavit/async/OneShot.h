// OneShot<T>: a one-shot continuation. One side resumes it once with a value or an exception; the one
// coroutine that awaits it continues with that result, always by a post to the executor it was running
// on, never inside resume(). Copies share one state, so the resuming side can live in a callback of
// another thread.
//
// Awaiting after the result is in continues at once. Resuming twice is refused (returns false), and a
// second awaiter is a programming error (std::logic_error).
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "tavit/async/Task.h"

namespace tavit::platform::async {

namespace detail {

template <typename T>
struct OneShotState {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

    std::mutex mutex;
    std::optional<Stored> value;
    std::exception_ptr exception;
    bool completed = false;
    bool awaited = false;
    std::optional<Suspended> waiter;

    // Stores the result under the lock; returns the waiter to post, if one is suspended.
    template <typename Fill>
    bool complete(Fill&& fill) {
        std::optional<Suspended> to_resume;
        {
            std::lock_guard lock(mutex);
            if (completed) {
                return false;
            }
            fill();
            completed = true;
            to_resume = std::exchange(waiter, std::nullopt);
        }
        if (to_resume) {
            to_resume->resume_later();
        }
        return true;
    }
};

template <typename T>
struct OneShotAwaiter {
    std::shared_ptr<OneShotState<T>> state;
    bool await_ready() const noexcept { return false; }
    template <RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        std::lock_guard lock(state->mutex);
        if (state->awaited) {
            throw std::logic_error("OneShot awaited twice");
        }
        state->awaited = true;
        if (state->completed) {
            return false;
        }
        state->waiter = Suspended::of(h);
        return true;
    }
    T await_resume() {
        std::lock_guard lock(state->mutex);
        if (state->exception) {
            std::rethrow_exception(state->exception);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*state->value);
        }
    }
};

}  // namespace detail

template <typename T = void>
class OneShot {
  public:
    OneShot() : state_(std::make_shared<detail::OneShotState<T>>()) {}

    template <typename U = T>
    requires(!std::is_void_v<U>) bool resume(U value) {
        return state_->complete([&] { state_->value.emplace(std::move(value)); });
    }
    bool resume() requires std::is_void_v<T> {
        return state_->complete([&] { state_->value.emplace(true); });
    }
    bool resume_throwing(std::exception_ptr error) {
        return state_->complete([&] { state_->exception = std::move(error); });
    }

    bool completed() const {
        std::lock_guard lock(state_->mutex);
        return state_->completed;
    }

    detail::OneShotAwaiter<T> operator co_await() const noexcept { return {state_}; }

  private:
    std::shared_ptr<detail::OneShotState<T>> state_;
};

}  // namespace tavit::platform::async
