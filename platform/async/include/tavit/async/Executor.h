// Where coroutines and callbacks run.
//
// Every executor runs posted work later, never inside post(): a caller can post and carry on knowing the
// work has not started. Work posted from one thread to one executor runs in the order it was posted.
#pragma once

#include <functional>

namespace tavit::platform::async {

class Executor {
  public:
    Executor() = default;
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    virtual ~Executor() = default;

    // Queues work. After close() the work is dropped (destroyed unrun).
    virtual void post(std::function<void()> work) = 0;
    // True while the calling thread is running work of this executor.
    virtual bool running_in_this_thread() const = 0;
    // Stops the executor for good: queued work is dropped and later posts are ignored. Part of the orderly
    // shutdown (Runtime::shutdown); callable from any thread.
    virtual void close() = 0;
};

// Runs `block` on `executor` and returns after it has run: at once when the calling thread already runs
// that executor's work, otherwise by posting it and blocking the calling thread until it has run. An
// exception from the block is rethrown here. Returns false when the executor dropped the block (closed).
// Blocks a thread: never use it from an executor the target may be waiting on.
bool call_and_wait(Executor& executor, const std::function<void()>& block);

namespace detail {

// Marks the calling thread as running work of an executor for its lifetime; scopes nest (a strand's
// work runs inside its pool's), so running_in_this_thread() is true for each enclosing executor.
class RunningScope {
  public:
    explicit RunningScope(const Executor* executor);
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;
    ~RunningScope();
    static bool is_running(const Executor* executor);

  private:
    const Executor* executor_;
    RunningScope* outer_;
};

}  // namespace detail

}  // namespace tavit::platform::async
