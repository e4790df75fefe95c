/*
 * A clock whose time moves only when a caller sets it or fires a timer, and never backwards.
 * Callbacks run on the calling thread, one per call.
 */
#include "tavit/async/VirtualClock.h"

namespace tavit::platform::async {

Clock::time_point VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

Clock::TimerId VirtualClock::schedule_at(time_point deadline, std::function<void()> fire) {
    std::lock_guard lock(mutex_);
    return timers_.add(deadline, std::move(fire));
}

bool VirtualClock::cancel(TimerId id) {
    std::optional<std::function<void()>> dropped;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    dropped = timers_.remove(id);
    return dropped.has_value();
}

bool VirtualClock::fire_next(time_point limit) {
    std::function<void()> fire;
    {
        std::lock_guard lock(mutex_);
        if (timers_.empty() || timers_.next_deadline() > limit) {
            return false;
        }
        // An overdue timer leaves the time alone: with now at 10 and a deadline of 7, now stays
        // 10.
        if (timers_.next_deadline() > now_) {
            now_ = timers_.next_deadline();
        }
        fire = timers_.take_next();
    }
    // Run unlocked, so that the callback can schedule or cancel timers here.
    fire();
    return true;
}

void VirtualClock::set_time(time_point t) {
    std::lock_guard lock(mutex_);
    if (t > now_) {
        now_ = t;
    }
}

std::size_t VirtualClock::pending() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

}  // namespace tavit::platform::async
