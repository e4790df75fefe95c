// The real clock: std::chrono::steady_clock with one timer thread that fires the callbacks.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "tavit/async/Clock.h"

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
    std::map<std::pair<time_point, TimerId>, std::function<void()>> timers_;
    std::map<TimerId, time_point> deadlines_;
    TimerId next_id_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tavit::platform::async
