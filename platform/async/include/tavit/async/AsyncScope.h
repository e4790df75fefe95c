// AsyncScope: the owner of spawned work.
//
// It exists so that work started without an awaiting parent still has an owner who can cancel it and
// wait for it: the Runtime has one, and so has every actor. Stopping an owner closes its scope, which
// touches only that owner's tasks, never those of another runtime or actor in the process.
//
// `scope.spawn(executor, task)` starts a task on an executor (by a post, see Spawn.h); the scope holds it
// until it ends. `co_await scope.join()` waits until the scope holds nothing. close() is the owner's
// stop: it refuses later spawns, requests the stop of every task, waits while any of them still has a
// resumption queued on an open executor or is running, then destroys the frames of the tasks left
// parked. A parked task is one waiting for an event (a gate, a timer, a transfer) or one whose executor
// dropped its resumption because it was closed; once destroyed, a late event does nothing. Close the
// executors that nobody turns any more (a test's manual loop) before the scope, or close() waits for them.
//
// An owner that outlives several users of its scope (the sign-in actor lives as long as the process, the
// add-in's connections come and go) settles and closes it when a user goes and reopens it for the next.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "tavit/async/Executor.h"
#include "tavit/async/Resumption.h"
#include "tavit/async/Spawn.h"
#include "tavit/async/Task.h"

namespace tavit::platform::async {

namespace detail {

// The shared part of a scope. Its tasks' bookkeeping keeps it alive, so a resumption that turns up
// after the AsyncScope is gone still finds it.
struct ScopeState {
    explicit ScopeState(std::string label) : name(std::move(label)) {}

    // Holds a started root; false once closed.
    bool add(const std::shared_ptr<RootState>& root);
    // False (do not suspend) when nothing is held.
    bool add_joiner(Suspended joiner);
    void request_stop();
    bool settle(const std::function<void()>& turn, std::chrono::steady_clock::time_point deadline);
    void close();
    void reopen();
    std::size_t size() const;
    bool is_closed() const;

    const std::string name;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::list<std::shared_ptr<RootState>> roots;
    std::vector<Suspended> joiners;
    bool closed = false;
    std::atomic<bool> closing{false};
};

}  // namespace detail

class AsyncScope {
  public:
    explicit AsyncScope(std::string name) : state_(std::make_shared<detail::ScopeState>(std::move(name))) {}
    AsyncScope(const AsyncScope&) = delete;
    AsyncScope& operator=(const AsyncScope&) = delete;
    // Closes the scope.
    ~AsyncScope() { close(); }

    // Starts `task` on `executor`, held by this scope. After close() the task is destroyed unstarted and
    // the handle is not valid().
    template <typename T>
    TaskHandle<T> spawn(Executor& executor, Task<T> task,
                        const std::source_location& where = std::source_location::current()) {
        auto state = std::make_shared<detail::SpawnState<T>>(where);
        if (!detail::start_root(detail::run_spawned<T>(state, std::move(task)), executor, state_, state->stop,
                                where)) {
            return {};
        }
        return TaskHandle<T>(std::move(state));
    }

    struct JoinAwaiter {
        std::shared_ptr<detail::ScopeState> scope;
        bool await_ready() const noexcept { return false; }
        template <detail::RuntimePromise P>
        bool await_suspend(std::coroutine_handle<P> h) {
            return scope->add_joiner(detail::Suspended::of(h));
        }
        void await_resume() const noexcept {}
    };

    // `co_await scope.join()`: continues once the scope holds no task. A task of this scope awaiting it
    // waits for itself, that is until close().
    JoinAwaiter join() const { return JoinAwaiter{state_}; }
    // Requests the stop of every task held now.
    void request_stop() { state_->request_stop(); }
    // See the top of this file. From plain code, never from a task of this scope; idempotent.
    void close() { state_->close(); }
    // Refuses later spawns and requests the stop of every task, then calls `turn` (say, one turn of the
    // main loop the tasks hand work to and wait on) until every task has ended or is parked, or until
    // `limit` has passed: true if they all did in time. Destroys nothing; close() does that next. From
    // plain code, never from a task of this scope.
    bool settle(const std::function<void()>& turn, std::chrono::steady_clock::duration limit) {
        return state_->settle(turn, std::chrono::steady_clock::now() + limit);
    }
    // After close(): takes tasks again.
    void reopen() { state_->reopen(); }

    std::size_t size() const { return state_->size(); }
    bool closed() const { return state_->is_closed(); }
    const std::string& name() const { return state_->name; }

  private:
    std::shared_ptr<detail::ScopeState> state_;
};

}  // namespace tavit::platform::async
