/*
 * Runs callbacks at their deadlines on one thread of its own, which sleeps until the earliest
 * deadline or until scheduling or stopping wakes it. The mutex guards both the queue and the stop
 * flag.
 */
#include "tavit/async/SteadyClock.h"

namespace tavit::platform::async {

SteadyClock::SteadyClock() : thread_([this] { run(); }) {}

SteadyClock::~SteadyClock() {
    stop();
}

Clock::time_point SteadyClock::now() const {
    return std::chrono::steady_clock::now();
}

Clock::TimerId SteadyClock::schedule_at(time_point deadline, std::function<void()> fire) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return 0;
    }
    const TimerId id = timers_.add(deadline, std::move(fire));
    changed_.notify_one();
    return id;
}

bool SteadyClock::cancel(TimerId id) {
    std::optional<std::function<void()>> dropped;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    dropped = timers_.remove(id);
    return dropped.has_value();
}

void SteadyClock::stop() {
    TimerQueue dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        std::swap(dropped, timers_);
        changed_.notify_one();
    }
    // A callback may itself call stop, and a thread cannot join itself.
    if (!thread_.is_current()) {
        thread_.join();
    }
}

void SteadyClock::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (timers_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const time_point deadline = timers_.next_deadline();
        if (now() < deadline) {
            changed_.wait_until(lock, deadline);
            continue;
        }
        std::function<void()> fire = timers_.take_next();
        // Unlocked while the callback runs, since it may schedule or cancel on this clock and
        // would deadlock on the held mutex.
        lock.unlock();
        fire();
        fire = nullptr;
        lock.lock();
    }
}

}  // namespace tavit::platform::async
