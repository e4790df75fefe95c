/*
 * Shares out a fixed number of turns per origin in the order they are asked for. A claim that gets
 * no turn leaves its state in the queue and the coroutine parks its handle there, for a release or
 * cancel to take out and resume. The queue's mutex guards those states as well as the line. Except
 * for release, a claim's methods need an earlier enter.
 */
#include "Turns.h"

#include <algorithm>

namespace tavit::platform::http::detail {

bool TurnClaim::enter(std::shared_ptr<TurnQueue> queue) {
    queue_ = std::move(queue);
    state_ = std::make_shared<State>();
    std::lock_guard lock(queue_->mutex_);
    if (queue_->free_ > 0 && queue_->waiting_.empty()) {
        --queue_->free_;
        state_->status = Status::granted;
        return true;
    }
    state_->status = Status::waiting;
    queue_->waiting_.push_back(state_);
    return false;
}

bool TurnClaim::park(async::detail::Suspended waiter) {
    std::lock_guard lock(queue_->mutex_);
    // The grant or cancel may come between enter and park; false then lets the coroutine run on,
    // as nobody would resume it.
    if (state_->status != Status::waiting) {
        return false;
    }
    state_->parked = std::move(waiter);
    return true;
}

void TurnClaim::cancel() {
    std::optional<async::detail::Suspended> to_resume;
    {
        std::lock_guard lock(queue_->mutex_);
        if (state_->status != Status::waiting) {
            return;
        }
        auto& waiting = queue_->waiting_;
        waiting.erase(std::find(waiting.begin(), waiting.end(), state_));
        state_->status = Status::cancelled;
        // Empty when the coroutine has not parked yet. It is resumed only after the lock is
        // dropped.
        to_resume = std::exchange(state_->parked, std::nullopt);
    }
    if (to_resume) {
        to_resume->resume_later();
    }
}

bool TurnClaim::cancelled() const {
    std::lock_guard lock(queue_->mutex_);
    return state_->status == Status::cancelled;
}

void TurnClaim::release() {
    if (!queue_) {
        return;
    }
    std::optional<async::detail::Suspended> to_resume;
    {
        std::lock_guard lock(queue_->mutex_);
        // A cancelled claim has neither a turn nor a place in line, so it changes nothing in the
        // queue.
        if (state_->status == Status::granted) {
            to_resume = queue_->give_back();
        } else if (state_->status == Status::waiting) {
            auto& waiting = queue_->waiting_;
            waiting.erase(std::find(waiting.begin(), waiting.end(), state_));
        }
        state_->status = Status::none;
        state_->parked.reset();
    }
    // This may destroy the queue and its mutex, so the lock must have ended.
    queue_.reset();
    state_.reset();
    if (to_resume) {
        to_resume->resume_later();
    }
}

std::optional<async::detail::Suspended> TurnQueue::give_back() {
    if (waiting_.empty()) {
        ++free_;
        return std::nullopt;
    }
    // The turn passes on directly and free_ stays as it is: with one turn and one waiter it
    // remains 0.
    const std::shared_ptr<TurnClaim::State> next = waiting_.front();
    waiting_.pop_front();
    next->status = TurnClaim::Status::granted;
    // Not parked yet: it sees the grant when it looks.
    return std::exchange(next->parked, std::nullopt);
}

std::shared_ptr<TurnQueue> SessionTurns::of(const std::string& origin) {
    if (turns_ == 0) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    std::shared_ptr<TurnQueue>& queue = queues_[origin];
    if (!queue) {
        queue = std::make_shared<TurnQueue>(turns_);
    }
    return queue;
}

}  // namespace tavit::platform::http::detail
