// A small pool of worker threads; a concurrent executor (work may run in parallel). Actors run on one
// through a Strand. Threads of the background priority run with a lower scheduling priority than utility
// ones, so background work yields to the rest of the process.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tavit/async/Executor.h"
#include "tavit/async/LaunchedThread.h"

namespace tavit::platform::async {

enum class Priority { utility, background };

// Runs the calling thread at background priority: ten steps of niceness below its own (Linux applies
// niceness per thread, and relative steps keep a niced process's background threads below it). A failure
// leaves the thread as it was.
void run_at_background_priority();

class ThreadPool final : public Executor {
  public:
    ThreadPool(std::string name, std::size_t threads, Priority priority = Priority::utility);
    // Shuts down (see close()).
    ~ThreadPool() override;

    bool running_in_this_thread() const override;
    // Drops queued work, lets running work finish, and joins every thread. Idempotent; not from a thread
    // of this pool.
    void close() override;

    Priority priority() const { return priority_; }

  protected:
    void enqueue(Work work) override;

  private:
    void run();

    Priority priority_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> queue_;
    bool closed_ = false;
    // Started by the process's launcher: making a pool costs its maker no thread start.
    std::vector<LaunchedThread> threads_;
};

}  // namespace tavit::platform::async
