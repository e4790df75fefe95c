// Task<T>: the coroutine type of the whole code base.
//
// A Task is lazy (nothing runs until it is awaited or spawned), move-only, and owns its frame. The awaiting
// coroutine receives the value or the exception. Each running coroutine knows its executor and the stop
// token of the spawned task it belongs to; an awaited Task starts on its awaiter's executor and inherits
// the token.
//
// Hops: `co_await switch_to(executor)` moves the rest of a coroutine onto another executor (an actor's
// strand, a thread pool). When a Task finishes on another executor than its awaiter's, the awaiter is
// posted back to its own executor, so a coroutine always resumes where it was running: a main-loop task
// that awaits an actor's method continues on the main thread.
//
// Every other wake-up (timers, gates, one-shot continuations, the semaphore) also goes through the
// awaiter's executor, so an actor is re-entrant exactly at its suspension points and never elsewhere.
//
// gcc 12: write coroutines as named functions that take their parameters by value; no capturing
// coroutine lambdas (their captures die before the frame does).
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "tavit/async/Executor.h"
#include "tavit/async/Resumption.h"

namespace tavit::platform::async {

// Thrown out of a suspension point (sleep_for, check_cancelled) of a task whose stop was requested.
class TaskCancelled : public std::runtime_error {
  public:
    TaskCancelled() : std::runtime_error("task cancelled") {}
};

template <typename T = void>
class Task;

namespace detail {

// What every coroutine promise of this runtime carries; awaitables read it through their handle.
struct PromiseBase {
    Executor* executor = nullptr;  // where the coroutine runs now
    std::stop_token stop;          // the spawned task's stop token
    RootState* root = nullptr;     // the spawned task this coroutine belongs to
    std::coroutine_handle<> continuation;
    Executor* continuation_executor = nullptr;
    std::exception_ptr exception;

    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { exception = std::current_exception(); }
};

template <typename P>
concept RuntimePromise = std::is_base_of_v<PromiseBase, P>;

// A suspended coroutine as a waiting list (gate, semaphore, one-shot, timer) keeps it: resumed later
// by a post to the executor it was running on.
struct Suspended {
    std::coroutine_handle<> handle;
    Executor* executor = nullptr;
    std::shared_ptr<RootState> root;

    template <RuntimePromise P>
    static Suspended of(std::coroutine_handle<P> h) {
        PromiseBase& p = h.promise();
        return Suspended{h, p.executor, p.root != nullptr ? p.root->shared_from_this() : nullptr};
    }
    void resume_later() const { post_resumption(executor, handle, root.get()); }
};

// Returns to the awaiter: inline when both run on the same executor, else by posting to the awaiter's.
struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <RuntimePromise P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
        PromiseBase& p = h.promise();
        std::coroutine_handle<> continuation = p.continuation;
        Executor* target = p.continuation_executor;
        if (!continuation) {
            return std::noop_coroutine();
        }
        if (target == nullptr || target == p.executor) {
            return continuation;
        }
        // After the post the awaiter may already run and destroy this frame: touch nothing of it below.
        post_resumption(target, continuation, p.root);
        return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
};

template <typename T>
struct TaskPromise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    FinalAwaiter final_suspend() noexcept { return {}; }
    template <typename U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
    T take() {
        if (exception) {
            std::rethrow_exception(exception);
        }
        return std::move(*value);
    }
};

template <>
struct TaskPromise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void take() {
        if (exception) {
            std::rethrow_exception(exception);
        }
    }
};

template <typename T>
struct TaskAwaiter {
    std::coroutine_handle<TaskPromise<T>> child;
    bool await_ready() const noexcept { return !child || child.done(); }
    template <RuntimePromise P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
        PromiseBase& parent_promise = parent.promise();
        TaskPromise<T>& p = child.promise();
        p.continuation = parent;
        p.continuation_executor = parent_promise.executor;
        if (p.executor == nullptr) {
            p.executor = parent_promise.executor;
        }
        p.stop = parent_promise.stop;
        p.root = parent_promise.root;
        return child;
    }
    T await_resume() {
        if (!child) {
            throw std::logic_error("awaiting an empty Task");
        }
        return child.promise().take();
    }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
  public:
    using promise_type = detail::TaskPromise<T>;
    using value_type = T;

    Task() = default;
    explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool valid() const { return static_cast<bool>(handle_); }

    auto operator co_await() && noexcept { return detail::TaskAwaiter<T>{handle_}; }

    // For the runtime's own starters (spawn, when_all): hands over the frame.
    std::coroutine_handle<promise_type> release() noexcept { return std::exchange(handle_, {}); }

  private:
    void reset() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }

    std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <typename T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

}  // namespace detail

namespace detail {

struct SwitchAwaiter {
    Executor* target;
    bool await_ready() const noexcept { return false; }
    template <RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        PromiseBase& p = h.promise();
        if (p.executor == target) {
            return false;
        }
        p.executor = target;
        post_resumption(target, h, p.root);
        return true;
    }
    void await_resume() const noexcept {}
};

struct CurrentExecutorAwaiter {
    Executor* result = nullptr;
    bool await_ready() const noexcept { return false; }
    template <RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        result = h.promise().executor;
        return false;
    }
    Executor* await_resume() const noexcept { return result; }
};

struct CurrentStopTokenAwaiter {
    std::stop_token result;
    bool await_ready() const noexcept { return false; }
    template <RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        result = h.promise().stop;
        return false;
    }
    std::stop_token await_resume() const noexcept { return result; }
};

struct CurrentRootAwaiter {
    RootState* result = nullptr;
    bool await_ready() const noexcept { return false; }
    template <RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        result = h.promise().root;
        return false;
    }
    RootState* await_resume() const noexcept { return result; }
};

// `co_await current_root()`: the bookkeeping of the spawned task this coroutine belongs to.
inline CurrentRootAwaiter current_root() noexcept {
    return {};
}

struct CheckCancelledAwaiter {
    bool cancelled = false;
    bool await_ready() const noexcept { return false; }
    template <RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        cancelled = h.promise().stop.stop_requested();
        return false;
    }
    void await_resume() const {
        if (cancelled) {
            throw TaskCancelled();
        }
    }
};

}  // namespace detail

// `co_await switch_to(executor)`: continue on that executor (by posting; no-op when already there).
inline detail::SwitchAwaiter switch_to(Executor& target) noexcept {
    return {&target};
}

// `co_await current_executor()`: the executor the coroutine runs on now. Does not suspend.
inline detail::CurrentExecutorAwaiter current_executor() noexcept {
    return {};
}

// `co_await current_stop_token()`: the stop token of the spawned task this coroutine belongs to.
inline detail::CurrentStopTokenAwaiter current_stop_token() noexcept {
    return {};
}

// `co_await check_cancelled()`: throws TaskCancelled when the task's stop was requested.
inline detail::CheckCancelledAwaiter check_cancelled() noexcept {
    return {};
}

}  // namespace tavit::platform::async
