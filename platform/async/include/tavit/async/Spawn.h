// Spawned tasks: the handle of a task started with AsyncScope::spawn, and the root frames that run them.
//
// A spawned task begins by a post, so it runs only after the caller has returned to its executor's loop.
// The handle can cancel it (its stop token, seen by sleep_for, check_cancelled and current_stop_token)
// and can be awaited once for the task's result. Dropping the handle leaves the task running: its scope
// owns it.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <source_location>
#include <stop_token>

#include "tavit/async/OneShot.h"
#include "tavit/async/Resumption.h"
#include "tavit/async/Task.h"

namespace tavit::platform::async {

namespace detail {

// Takes an ended root out of its scope (AsyncScope.cpp).
void end_root(RootState& root) noexcept;

// Ends a root: it leaves its scope and frees its own frame.
struct RootFinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <RuntimePromise P>
    void await_suspend(std::coroutine_handle<P> h) const noexcept {
        if (RootState* root = h.promise().root) {
            std::shared_ptr<RootState> keep = root->shared_from_this();
            end_root(*keep);
        }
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

// Starts a spawned root on `executor` in `scope`, with its own stop source. A closed scope refuses it:
// the frame is destroyed unstarted and false returned.
bool start_root(RootTask root, Executor& executor, std::shared_ptr<ScopeState> scope, std::stop_source stop,
                const std::source_location& where);
// Starts a branch of the task `parent` belongs to: same scope, same stop token, same spawn site.
bool start_branch(RootTask branch, Executor& executor, RootState* parent, std::stop_token stop);

template <typename T>
struct SpawnState {
    explicit SpawnState(const std::source_location& where) : spawned_at(where) {}
    std::stop_source stop;
    OneShot<T> result;
    std::source_location spawned_at;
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

    // False for a default handle and for a spawn that a closed scope refused.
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
    // Where the task was spawned.
    std::source_location spawned_at() const { return state_ ? state_->spawned_at : std::source_location{}; }

  private:
    std::shared_ptr<detail::SpawnState<T>> state_;
};

}  // namespace tavit::platform::async
