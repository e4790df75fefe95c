/*
 * Holds timers in two maps that must change together: one keyed by deadline and id, whose first
 * entry fires next, and one from id to deadline, which lets a removal rebuild that key.
 */
#include "tavit/async/TimerQueue.h"

namespace tavit::platform::async {

Clock::TimerId TimerQueue::add(Clock::time_point deadline, std::function<void()> fire) {
    const Clock::TimerId id = next_id_++;
    timers_.emplace(std::pair{deadline, id}, std::move(fire));
    deadlines_.emplace(id, deadline);
    return id;
}

std::optional<std::function<void()>> TimerQueue::remove(Clock::TimerId id) {
    const auto deadline = deadlines_.find(id);
    if (deadline == deadlines_.end())
        return std::nullopt;
    const auto timer = timers_.find({deadline->second, id});
    std::function<void()> fire = std::move(timer->second);
    timers_.erase(timer);
    deadlines_.erase(deadline);
    return fire;
}

// The queue must not be empty: the first entry is read unchecked.
std::function<void()> TimerQueue::take_next() {
    const auto first = timers_.begin();
    std::function<void()> fire = std::move(first->second);
    deadlines_.erase(first->first.second);
    timers_.erase(first);
    return fire;
}

}  // namespace tavit::platform::async
