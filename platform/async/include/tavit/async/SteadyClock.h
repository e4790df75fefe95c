// The real clock: std::chrono::steady_clock with one timer thread that fires the callbacks (started by the
// process's launcher, so that making a clock costs its maker no thread start).
#pragma once

#include <condition_variable>
#include <mutex>

#include "tavit/async/Clock.h"
#include "tavit/async/LaunchedThread.h"
#include "tavit/async/TimerQueue.h"

namespace tavit::platform::async {

class SteadyClock final : public Clock {
  public:
    SteadyClock();
    ~SteadyClock() override;

    time_point now() const override;
    TimerId schedule_at(time_point deadline, std::function<void()> fire) override;
    bool cancel(TimerId id) override;
    // Drops every pending timer and joins the timer thread; later timers never fire. Idempotent.
    void stop();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    TimerQueue timers_;
    bool stopping_ = false;
    LaunchedThread thread_;
};

}  // namespace tavit::platform::async
