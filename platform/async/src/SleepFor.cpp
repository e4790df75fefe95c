#include "tavit/async/SleepFor.h"

namespace tavit::platform::async::detail {

void SleepState::wake(bool by_stop) {
    Clock::TimerId to_cancel = 0;
    {
        std::lock_guard lock(mutex);
        if (finished) {
            return;
        }
        finished = true;
        cancelled = by_stop;
        if (!armed) {
            return;  // still inside await_suspend, which sees `finished` and does not suspend
        }
        if (by_stop) {
            to_cancel = timer;
        }
    }
    if (to_cancel != 0) {
        clock->cancel(to_cancel);
    }
    sleeper.resume_later();
}

void SleepState::abandon() {
    Clock::TimerId to_cancel = 0;
    {
        std::lock_guard lock(mutex);
        if (finished || !armed) {
            return;
        }
        finished = true;
        to_cancel = timer;
    }
    clock->cancel(to_cancel);
}

bool SleepAwaiter::suspend(Suspended sleeper, const std::stop_token& stop) {
    if (stop.stop_requested()) {
        cancelled_early_ = true;
        return false;
    }
    state_ = std::make_shared<SleepState>();
    state_->clock = clock_;
    state_->sleeper = std::move(sleeper);
    on_stop_.emplace(stop, OnStop{state_});
    std::shared_ptr<SleepState> state = state_;
    std::lock_guard lock(state->mutex);
    if (state->finished) {
        return false;  // the stop came while setting up
    }
    state->armed = true;
    // The timer cannot fire before this lock is released; after that, `this` may be gone at any moment.
    state->timer = clock_->schedule_at(deadline_, [state] { state->wake(false); });
    return true;
}

SleepAwaiter::~SleepAwaiter() {
    on_stop_.reset();
    if (state_) {
        state_->abandon();  // a frame destroyed while asleep must not leave its timer behind
    }
}

void SleepAwaiter::await_resume() const {
    if (cancelled_early_ || (state_ && state_->cancelled)) {
        throw TaskCancelled();
    }
}

}  // namespace tavit::platform::async::detail
