// A clock for tests: time stands still until advanced, and timers fire only inside fire_next().
// ManualMainLoop::advance() drives it; it can also be used on its own.
#pragma once

#include <mutex>

#include "tavit/async/Clock.h"
#include "tavit/async/TimerQueue.h"

namespace tavit::platform::async {

class VirtualClock final : public Clock {
  public:
    time_point now() const override;
    TimerId schedule_at(time_point deadline, std::function<void()> fire) override;
    bool cancel(TimerId id) override;

    // Fires the earliest timer due at or before `limit`, first moving the time to its deadline. Returns
    // false when none is due.
    bool fire_next(time_point limit);
    // Moves the time forward (never back) without firing anything.
    void set_time(time_point t);
    std::size_t pending() const;

  private:
    mutable std::mutex mutex_;
    time_point now_{};
    TimerQueue timers_;
};

}  // namespace tavit::platform::async
