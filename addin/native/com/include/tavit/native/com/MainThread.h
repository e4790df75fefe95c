// PowerPoint's main thread, for the runtime's sequence checks. PowerPoint calls every native on its main
// thread, synchronously, and the natives and the registry of open presentations rely on it: their
// globals have no lock. The connection records which thread that is; in builds with the sequence checks
// on (debug builds), a native entered on another thread stops the process, naming the native.
#pragma once

#include <atomic>
#include <thread>

#include "tavit/async/Executor.h"
#include "tavit/async/SequenceCheck.h"

namespace tavit::native {

class PowerPointMainThread final : public platform::async::Executor {
  public:
    PowerPointMainThread() : Executor("PowerPoint main thread") {}

    // Records the calling thread as PowerPoint's main thread.
    void Record() noexcept { thread_.store(std::this_thread::get_id()); }

    // True on the recorded thread. Before a thread is recorded (before the connection) none can be told
    // from another, and every thread passes.
    bool running_in_this_thread() const override {
        const std::thread::id recorded = thread_.load();
        return recorded == std::thread::id() || recorded == std::this_thread::get_id();
    }
    // Closed from the start: the natives run their work synchronously and post nothing to PowerPoint's
    // thread. Work posted here is dropped, as by any closed executor.
    void close() override {}

  protected:
    void enqueue(platform::async::Work work) override { static_cast<void>(work); }

  private:
    std::atomic<std::thread::id> thread_{};
};

extern PowerPointMainThread g_main_thread;

}  // namespace tavit::native

// At the entry of code that runs on PowerPoint's main thread only; compiled in with the sequence checks.
#define TAVIT_CHECK_ON_MAIN_THREAD() TAVIT_CHECK_ON(::tavit::native::g_main_thread)
