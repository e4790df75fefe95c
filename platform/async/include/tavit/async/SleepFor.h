// `co_await sleep_for(clock, duration)`: suspends the coroutine and resumes it on its own executor when
// the time has passed on `clock`. If the task's stop is requested before (or while) it sleeps, the sleep
// ends at once with TaskCancelled, so the steps after it never run.
#pragma once

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "tavit/async/Clock.h"
#include "tavit/async/Task.h"

namespace tavit::platform::async {

namespace detail {

struct SleepState {
    std::mutex mutex;
    Clock* clock = nullptr;
    Clock::TimerId timer = 0;
    Suspended sleeper;
    bool armed = false;     // the timer is set and the sleeper suspended
    bool finished = false;  // the timer fired or the stop came: the sleeper is (being) resumed
    bool cancelled = false;

    void wake(bool by_stop);
    void abandon();
};

class SleepAwaiter {
  public:
    SleepAwaiter(Clock& clock, Clock::time_point deadline) : clock_(&clock), deadline_(deadline) {}
    SleepAwaiter(SleepAwaiter&& other) noexcept : clock_(other.clock_), deadline_(other.deadline_) {}
    SleepAwaiter& operator=(SleepAwaiter&&) = delete;
    ~SleepAwaiter();

    bool await_ready() const noexcept { return false; }
    template <RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        return suspend(Suspended::of(h), h.promise().stop);
    }
    void await_resume() const;

  private:
    struct OnStop {
        std::shared_ptr<SleepState> state;
        void operator()() const { state->wake(true); }
    };

    bool suspend(Suspended sleeper, const std::stop_token& stop);

    Clock* clock_;
    Clock::time_point deadline_;
    bool cancelled_early_ = false;
    std::shared_ptr<SleepState> state_;
    std::optional<std::stop_callback<OnStop>> on_stop_;
};

}  // namespace detail

inline detail::SleepAwaiter sleep_until(Clock& clock, Clock::time_point deadline) {
    return detail::SleepAwaiter(clock, deadline);
}

inline detail::SleepAwaiter sleep_for(Clock& clock, Clock::duration duration) {
    return detail::SleepAwaiter(clock, clock.now() + duration);
}

}  // namespace tavit::platform::async
