// spawn(executor, task): starts an unstructured task. The task begins by a post, so it runs only after the
// caller has returned to its executor's loop. The returned handle can cancel it (its stop token, seen by
// sleep_for, check_cancelled and current_stop_token) and can be awaited once for the task's result.
// Dropping the handle leaves the task running.
//
// Every started task is known to the runtime until it ends, so that the orderly shutdown can destroy the
// frames of tasks that will never be resumed (see Runtime::shutdown).
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <stop_token>

#include "tavit/async/OneShot.h"
#include "tavit/async/Task.h"

namespace tavit::platform::async {

namespace detail {

// Registers a started root frame; unregistered when it ends.
void register_root(std::coroutine_handle<> frame, Executor* origin);
void unregister_root(std::coroutine_handle<> frame);
// Destroys the frames of unfinished roots started on `origin` (all of them when null). Only call this when
// no thread can resume them any more: after their executors have been closed.
void destroy_suspended_roots(Executor* origin);

// Ends a root: it leaves the registry and frees its own frame.
struct RootFinalAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const noexcept {
        unregister_root(h);
        h.destroy();
    }
    void await_resume() const noexcept {}
};

struct RootTask {
    struct promise_type : PromiseBase {
        RootTask get_return_object() noexcept {
            return RootTask{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        RootFinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
    };
    std::coroutine_handle<promise_type> handle;
};

// Starts a root frame on an executor with a stop token.
inline void start_root(RootTask root, Executor& executor, std::stop_token stop) {
    root.handle.promise().executor = &executor;
    root.handle.promise().stop = std::move(stop);
    register_root(root.handle, &executor);
    std::coroutine_handle<> h = root.handle;
    executor.post([h] { h.resume(); });
}

template <typename T>
struct SpawnState {
    std::stop_source stop;
    OneShot<T> result;
};

template <typename T>
RootTask run_spawned(std::shared_ptr<SpawnState<T>> state, Task<T> task) {
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->result.resume();
        } else {
            state->result.resume(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        state->result.resume_throwing(error);
    }
}

}  // namespace detail

template <typename T>
class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::SpawnState<T>> state) : state_(std::move(state)) {}

    bool valid() const { return static_cast<bool>(state_); }
    // Requests the stop; the task ends at its next cancellable suspension point.
    void cancel() {
        if (state_) {
            state_->stop.request_stop();
        }
    }
    bool cancel_requested() const { return state_ && state_->stop.stop_requested(); }
    bool done() const { return state_ && state_->result.completed(); }
    // `co_await handle.result()`: the task's value or exception (TaskCancelled when it was cancelled
    // at a suspension point). Await it at most once.
    OneShot<T> result() const { return state_->result; }

  private:
    std::shared_ptr<detail::SpawnState<T>> state_;
};

template <typename T>
TaskHandle<T> spawn(Executor& executor, Task<T> task) {
    auto state = std::make_shared<detail::SpawnState<T>>();
    detail::start_root(detail::run_spawned<T>(state, std::move(task)), executor, state->stop.get_token());
    return TaskHandle<T>(std::move(state));
}

}  // namespace tavit::platform::async
