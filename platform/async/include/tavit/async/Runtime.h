// The process's runtime: the main executor, two thread pools (utility and background), the timer clock,
// the scope that owns the tasks spawned on them, and the orderly shutdown that leaves no thread, timer or
// task frame of its own behind (the library must be unloadable after it). Another runtime in the same
// process is not touched by it.
#pragma once

#include <cstddef>
#include <memory>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Executor.h"
#include "tavit/async/SteadyClock.h"
#include "tavit/async/ThreadPool.h"

namespace tavit::platform::async {

struct RuntimeOptions {
    std::size_t utility_threads = 2;
    std::size_t background_threads = 1;
    // The clock of the timers; null means an own SteadyClock.
    Clock* clock = nullptr;
};

class Runtime {
  public:
    explicit Runtime(Executor& main, RuntimeOptions options = RuntimeOptions{});
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    Executor& main() { return main_; }
    ThreadPool& utility() { return utility_; }
    ThreadPool& background() { return background_; }
    Clock& clock() { return *clock_; }
    // Where the runtime's own tasks are spawned: `runtime.scope().spawn(runtime.main(), task)`.
    AsyncScope& scope() { return scope_; }

    // Stops the timers, closes and joins both pools, closes the main executor, then closes the scope:
    // the frames of its tasks, which can no longer be resumed, are destroyed. Call it on the main thread
    // from plain code (an entry point), not from inside a task. Idempotent.
    void shutdown();

  private:
    Executor& main_;
    std::unique_ptr<SteadyClock> own_clock_;
    Clock* clock_;
    ThreadPool utility_;
    ThreadPool background_;
    AsyncScope scope_;
    bool shut_down_ = false;
};

}  // namespace tavit::platform::async
