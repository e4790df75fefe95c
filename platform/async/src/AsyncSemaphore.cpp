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
    std::pair<std::coroutine_handle<>, Executor*> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            ++permits_;
            return;
        }
        next = waiters_.front();
        waiters_.pop_front();
    }
    auto waiter = next.first;
    next.second->post([waiter] { waiter.resume(); });
}

std::size_t AsyncSemaphore::available() const {
    std::lock_guard lock(mutex_);
    return permits_;
}

bool AsyncSemaphore::enqueue(std::coroutine_handle<> waiter, Executor* executor) {
    std::lock_guard lock(mutex_);
    if (permits_ > 0 && waiters_.empty()) {
        --permits_;
        return false;
    }
    waiters_.emplace_back(waiter, executor);
    return true;
}

}  // namespace tavit::platform::async
