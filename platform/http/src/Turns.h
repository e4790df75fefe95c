// The turns of a session's signed requests: at most as many requests of one session to one origin are
// signed and under way at once as the I/O thread opens connections to it, so that a request is signed
// when a connection is about to carry it rather than when it was made. Requests wait for a turn in the
// order they asked.
#pragma once

#include <coroutine>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tavit/async/Task.h"

namespace tavit::platform::http::detail {

class TurnQueue;

// One request's claim on a turn of its origin. It waits in line, holds the turn once granted, and gives it
// back when released or destroyed (a frame destroyed while it waits leaves the line). Lives in the frame of
// the request's coroutine.
class TurnClaim {
  public:
    TurnClaim() = default;
    ~TurnClaim() { release(); }
    TurnClaim(const TurnClaim&) = delete;
    TurnClaim& operator=(const TurnClaim&) = delete;

    // Stands in line for a turn of `queue`; true when the turn is granted at once.
    bool enter(std::shared_ptr<TurnQueue> queue);
    // Suspends the waiting coroutine unless the turn was granted or the claim cancelled meanwhile.
    bool park(async::detail::Suspended waiter);
    // From the task's stop: leaves the line and resumes the coroutine, which then throws.
    void cancel();
    bool cancelled() const;
    // Gives the turn back, or leaves the line; nothing once done.
    void release();

    enum class Status { none, waiting, granted, cancelled };
    struct State {
        Status status = Status::none;
        std::optional<async::detail::Suspended> parked;
    };

  private:
    std::shared_ptr<TurnQueue> queue_;
    std::shared_ptr<State> state_;
};

class TurnQueue {
  public:
    explicit TurnQueue(std::size_t turns) : free_(turns) {}

  private:
    friend class TurnClaim;
    // Under the lock: hands the turn to the first in line, or keeps it free; returns whom to resume.
    std::optional<async::detail::Suspended> give_back();

    std::mutex mutex_;
    std::size_t free_;
    std::deque<std::shared_ptr<TurnClaim::State>> waiting_;
};

// `co_await` it (from a function: gcc 12) after enter() said no.
struct TurnAwaiter {
    TurnClaim* claim;
    bool await_ready() const noexcept { return false; }
    template <async::detail::RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        return claim->park(async::detail::Suspended::of(h));
    }
    void await_resume() const noexcept {}
};

inline TurnAwaiter wait_for_turn(TurnClaim& claim) {
    return TurnAwaiter{&claim};
}

// The turn queues of one session, one per origin, each with `turns` turns (0: no limit, no queue).
class SessionTurns {
  public:
    explicit SessionTurns(std::size_t turns) : turns_(turns) {}
    // Null when there is no limit.
    std::shared_ptr<TurnQueue> of(const std::string& origin);

  private:
    std::size_t turns_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<TurnQueue>> queues_;
};

}  // namespace tavit::platform::http::detail
