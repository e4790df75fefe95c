#include "tavit/async/VirtualClock.h"

namespace tavit::platform::async {

Clock::time_point VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

Clock::TimerId VirtualClock::schedule_at(time_point deadline, std::function<void()> fire) {
    std::lock_guard lock(mutex_);
    TimerId id = next_id_++;
    timers_.emplace(std::pair{deadline, id}, std::move(fire));
    deadlines_.emplace(id, deadline);
    return id;
}

bool VirtualClock::cancel(TimerId id) {
    std::function<void()> dropped;
    std::lock_guard lock(mutex_);
    auto it = deadlines_.find(id);
    if (it == deadlines_.end()) {
        return false;
    }
    auto timer = timers_.find({it->second, id});
    dropped = std::move(timer->second);
    timers_.erase(timer);
    deadlines_.erase(it);
    return true;
}

bool VirtualClock::fire_next(time_point limit) {
    std::function<void()> fire;
    {
        std::lock_guard lock(mutex_);
        if (timers_.empty() || timers_.begin()->first.first > limit) {
            return false;
        }
        auto first = timers_.begin();
        if (first->first.first > now_) {
            now_ = first->first.first;
        }
        fire = std::move(first->second);
        deadlines_.erase(first->first.second);
        timers_.erase(first);
    }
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
