// The clock that timers run on, injectable so that tests control time.
//
// Timer callbacks run on a thread of the clock's choosing and must only post work (sleep_for posts the
// sleeper back to its executor).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tavit::platform::async {

class Clock {
  public:
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<std::chrono::steady_clock, duration>;
    using TimerId = std::uint64_t;

    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    virtual ~Clock() = default;

    virtual time_point now() const = 0;
    // Calls `fire` once at or after `deadline`; timers with equal deadlines fire in scheduling order.
    virtual TimerId schedule_at(time_point deadline, std::function<void()> fire) = 0;
    // True when the timer was still pending; its callback is then destroyed without running.
    virtual bool cancel(TimerId id) = 0;
};

}  // namespace tavit::platform::async
