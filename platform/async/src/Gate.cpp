#include "tavit/async/Gate.h"

namespace tavit::platform::async {

void Gate::open() {
    std::vector<std::pair<std::coroutine_handle<>, Executor*>> resumed;
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        resumed.swap(waiters_);
    }
    for (auto [waiter, executor] : resumed) {
        executor->post([waiter] { waiter.resume(); });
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

bool Gate::enqueue(std::coroutine_handle<> waiter, Executor* executor) {
    std::lock_guard lock(mutex_);
    if (open_) {
        return false;
    }
    waiters_.emplace_back(waiter, executor);
    return true;
}

}  // namespace tavit::platform::async
