/*
 * Runs posted work on whichever thread drives the loop, one item at a time, with a clock that
 * moves on request. Posts may come from other threads; the mutex guards the queue and is released
 * while an item runs, so work can post more.
 */
#include "tavit/async/ManualMainLoop.h"

#include <algorithm>

#include "tavit/async/Turns.h"

namespace tavit::platform::async {

namespace {
constexpr std::chrono::milliseconds kPollInterval{1};
}  // namespace

ManualMainLoop::~ManualMainLoop() {
    close();
}

void ManualMainLoop::enqueue(Work work) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    queue_.push_back(std::move(work));
    posted_.notify_all();
}

bool ManualMainLoop::running_in_this_thread() const {
    return detail::RunningScope::is_running(this);
}

void ManualMainLoop::close() {
    // Declared before the lock, so dropped work is destroyed after the mutex is released and its
    // destructors may post here again.
    std::deque<Work> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
}

bool ManualMainLoop::run_one() {
    Work work;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return false;
        }
        work = std::move(queue_.front());
        queue_.pop_front();
    }
    detail::RunningScope scope(this);
    const detail::LoopTurn turn;
    work();
    return true;
}

std::size_t ManualMainLoop::run_until_idle() {
    std::size_t count = 0;
    // Work posted meanwhile counts too: one item that posts two more gives 3.
    while (run_one()) {
        ++count;
    }
    return count;
}

void ManualMainLoop::advance(Clock::duration step) {
    const Clock::time_point target = clock_.now() + step;
    run_until_idle();
    while (clock_.fire_next(target)) {
        // Drained after each firing, so what it posted runs before the clock goes further.
        run_until_idle();
    }
    clock_.set_time(target);
}

bool ManualMainLoop::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Even a zero timeout gives one drain and one look at done().
        run_until_idle();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // `done` may turn true on another thread without a post here, so look again now and then.
        std::unique_lock lock(mutex_);
        posted_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kPollInterval),
                           [this] { return !queue_.empty(); });
    }
}

}  // namespace tavit::platform::async
