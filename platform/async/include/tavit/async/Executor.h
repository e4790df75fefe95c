// Where coroutines and callbacks run.
//
// Every executor runs posted work later, never inside post(): a caller can post and carry on knowing the
// work has not started. Work posted from one thread to one executor runs in the order it was posted.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <utility>

#include "tavit/async/Work.h"

namespace tavit::platform::async {

class Executor {
  public:
    // `name` labels the executor in diagnostics (sequence checks, thread names).
    explicit Executor(std::string name) : name_(std::move(name)) {}
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    virtual ~Executor() = default;

    const std::string& name() const { return name_; }

    // Queues work; `where` (the caller, by default) stays with it. After close() the work is dropped
    // (destroyed unrun).
    void post(Work work, const std::source_location& where = std::source_location::current()) {
        work.set_posted_at(where);
        enqueue(std::move(work));
    }
    // Queues the next step of long work that goes on in turns (Turns.h): on a loop with priorities it runs
    // below the loop's drawing, so that the loop draws between two such steps; elsewhere as post() does.
    void post_paced(Work work, const std::source_location& where = std::source_location::current()) {
        work.set_posted_at(where);
        enqueue_paced(std::move(work));
    }
    // True while the calling thread is running work of this executor.
    virtual bool running_in_this_thread() const = 0;
    // Stops the executor for good: queued work is dropped and later posts are ignored. Part of the orderly
    // shutdown (Runtime::shutdown); callable from any thread.
    virtual void close() = 0;

  protected:
    // Takes the stamped item: runs it later or, once closed, drops it.
    virtual void enqueue(Work work) = 0;
    // A loop without priorities runs paced work in its one queue.
    virtual void enqueue_paced(Work work) { enqueue(std::move(work)); }

  private:
    std::string name_;
};

// Runs `block` on `executor` and returns after it has run: at once when the calling thread already runs
// that executor's work, otherwise by posting it and blocking the calling thread until it has run. An
// exception from the block is rethrown here. Returns false when the executor dropped the block (closed).
// Blocks a thread: never use it from an executor the target may be waiting on.
bool call_and_wait(Executor& executor, const std::function<void()>& block,
                   const std::source_location& where = std::source_location::current());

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
