// A main loop for tests: nothing runs until the test turns it, and time is a VirtualClock that only the
// test moves, so interleavings are deterministic.
//
// The thread that calls run_until_idle()/advance()/run_until() counts as the main thread while it runs
// the loop. Work may be posted from any thread (an actor handing a result back).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "tavit/async/Executor.h"
#include "tavit/async/VirtualClock.h"

namespace tavit::platform::async {

class ManualMainLoop final : public Executor {
  public:
    ManualMainLoop() : Executor("main (manual loop)") {}
    // Closes the loop: work still queued is dropped.
    ~ManualMainLoop() override;

    bool running_in_this_thread() const override;
    void close() override;

    // Runs queued work, including work queued meanwhile, until the queue is empty. Returns how many ran.
    std::size_t run_until_idle();
    // Runs the first queued work item alone (one turn of the loop): false when none was queued.
    bool run_next() { return run_one(); }
    // Moves the virtual time forward by `step`, firing the timers due in deadline order; after each timer
    // the loop runs until idle, so a timer set by a fired one within the step fires too.
    void advance(Clock::duration step);
    // Runs the loop, waiting for work posted from other threads, until `done` holds or `timeout` (real
    // time) passes. Returns done(), which the caller must look at: a wait that ran out leaves work in flight.
    [[nodiscard]] bool run_until(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

    VirtualClock& clock() { return clock_; }

  protected:
    void enqueue(Work work) override;

  private:
    bool run_one();

    VirtualClock clock_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Work> queue_;
    bool closed_ = false;
};

}  // namespace tavit::platform::async
