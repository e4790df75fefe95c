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
    TimerId id = next_id_++;
    timers_.emplace(std::pair{deadline, id}, std::move(fire));
    deadlines_.emplace(id, deadline);
    changed_.notify_one();
    return id;
}

bool SteadyClock::cancel(TimerId id) {
    std::function<void()> dropped;  // destroyed outside the lock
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

void SteadyClock::stop() {
    decltype(timers_) dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(timers_);
        deadlines_.clear();
        changed_.notify_one();
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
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
        auto first = timers_.begin();
        time_point deadline = first->first.first;
        if (now() < deadline) {
            changed_.wait_until(lock, deadline);
            continue;
        }
        std::function<void()> fire = std::move(first->second);
        deadlines_.erase(first->first.second);
        timers_.erase(first);
        lock.unlock();
        fire();
        fire = nullptr;
        lock.lock();
    }
}

}  // namespace tavit::platform::async
