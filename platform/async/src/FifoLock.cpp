/*
 * Hands a lock from holder to waiter in arrival order. Both a release and a destroyed awaiter that
 * had been granted the lock go through grant_next(). The waiter is picked under the mutex and
 * resumed after it is let go.
 */
#include "tavit/async/FifoLock.h"

namespace tavit::platform::async {

bool FifoLock::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t FifoLock::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

// Call with mutex_ held. While someone waits, held_ stays true, so the lock is not seen free
// during the handover.
void FifoLock::grant_next(std::optional<detail::Suspended>& resume) {
    if (waiters_.empty()) {
        held_ = false;
        return;
    }
    Awaiter* next = waiters_.front();
    waiters_.pop_front();
    next->state_ = State::granted;
    resume = next->suspended_;
}

void FifoLock::release() {
    std::optional<detail::Suspended> resume;
    {
        std::lock_guard lock(mutex_);
        grant_next(resume);
    }
    if (resume) {
        resume->resume_later();
    }
}

void FifoLock::Awaiter::cancel() noexcept {
    std::optional<detail::Suspended> resume;
    {
        std::lock_guard lock(lock_->mutex_);
        // A grant that came first stands: the awaiter already has the lock, and await_resume()
        // deals with the stop.
        if (state_ != State::waiting) {
            return;
        }
        lock_->waiters_.erase(position_);
        state_ = State::cancelled;
        resume = suspended_;
    }
    resume->resume_later();
}

FifoLock::Held FifoLock::Awaiter::await_resume() {
    resumed_ = true;
    on_stop_.reset();
    if (state_ == State::cancelled) {
        throw TaskCancelled();
    }
    Held held(lock_);
    if (stop_.stop_requested()) {
        // Handed over after the stop: let go at once, having done nothing with it.
        throw TaskCancelled();
    }
    return held;
}

FifoLock::Awaiter::~Awaiter() {
    on_stop_.reset();
    if (resumed_) {
        return;
    }
    // The waiting task was destroyed: it leaves the line, or hands on a lock it was given.
    std::optional<detail::Suspended> resume;
    {
        std::lock_guard lock(lock_->mutex_);
        // The handle test keeps an awaiter that has not suspended from erasing through a position_
        // it was not given.
        if (state_ == State::waiting && suspended_.handle) {
            lock_->waiters_.erase(position_);
        } else if (state_ == State::granted) {
            lock_->grant_next(resume);
        }
    }
    if (resume) {
        resume->resume_later();
    }
}

}  // namespace tavit::platform::async
