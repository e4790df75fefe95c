/*
 * Counts permits and keeps suspended tasks in arrival order; a released permit goes straight to
 * the front waiter, and the count rises only when nobody waits.
 */
#include "tavit/async/AsyncSemaphore.h"

namespace tavit::platform::async {

bool AsyncSemaphore::try_acquire() {
    std::lock_guard lock(mutex_);
    if (permits_ == 0 || !waiters_.empty()) {
        return false;
    }
    --permits_;
    return true;
}

void AsyncSemaphore::release() {
    detail::Suspended next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            ++permits_;
            return;
        }
        // permits_ stays as it is: with 0 permits and two waiters, a release leaves 0 permits and
        // one waiter.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next.resume_later();
}

std::size_t AsyncSemaphore::available() const {
    std::lock_guard lock(mutex_);
    return permits_;
}

bool AsyncSemaphore::enqueue(detail::Suspended waiter) {
    std::lock_guard lock(mutex_);
    if (permits_ > 0 && waiters_.empty()) {
        --permits_;
        // False means the permit is already taken and the waiter was not stored.
        return false;
    }
    waiters_.push_back(std::move(waiter));
    return true;
}

}  // namespace tavit::platform::async
