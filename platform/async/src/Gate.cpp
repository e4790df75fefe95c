/*
 * Keeps suspended tasks until the gate opens, then resumes them in arrival order.
 */
#include "tavit/async/Gate.h"

namespace tavit::platform::async {

void Gate::open() {
    std::vector<detail::Suspended> resumed;
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        // Taken under the same lock as the flag, so a waiter is either in this batch or finds
        // open_ set.
        resumed.swap(waiters_);
    }
    for (const auto& waiter : resumed) {
        waiter.resume_later();
    }
}

bool Gate::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t Gate::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

bool Gate::enqueue(detail::Suspended waiter) {
    std::lock_guard lock(mutex_);
    if (open_) {
        return false;
    }
    waiters_.push_back(std::move(waiter));
    return true;
}

}  // namespace tavit::platform::async
