// The pending timers of a clock: earliest deadline first (timers of one deadline in the order they were
// scheduled), each found again by its id to cancel it. Not thread-safe: the clock guards it with its own
// lock. Callbacks come out of the queue by value, so the clock runs or destroys them outside that lock.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "tavit/async/Clock.h"

namespace tavit::platform::async {

class TimerQueue {
  public:
    // Ids start at 1: 0 stays free for "not scheduled".
    Clock::TimerId add(Clock::time_point deadline, std::function<void()> fire);
    // The callback of timer `id`, taken out of the queue; nullopt when it is not pending.
    std::optional<std::function<void()>> remove(Clock::TimerId id);

    bool empty() const { return timers_.empty(); }
    std::size_t size() const { return timers_.size(); }
    // The earliest deadline; the queue must not be empty.
    Clock::time_point next_deadline() const { return timers_.begin()->first.first; }
    // The callback of the earliest timer, taken out of the queue; the queue must not be empty.
    std::function<void()> take_next();

  private:
    std::map<std::pair<Clock::time_point, Clock::TimerId>, std::function<void()>> timers_;
    std::map<Clock::TimerId, Clock::time_point> deadlines_;
    Clock::TimerId next_id_ = 1;
};

}  // namespace tavit::platform::async
