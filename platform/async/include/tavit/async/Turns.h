// Long work of one task on a loop it shares (the main loop), cut into turns of bounded time: the task works
// while its turn lasts, then lets the loop run what was queued meanwhile, and goes on behind it.
//
//     TurnBudget turns(std::chrono::milliseconds(50));
//     for (const Element& element : list) {
//         co_await turns.pace();  // a new turn once this one has lasted 50 ms
//         work(element);
//     }
//
// Between two turns the task is an ordinary suspended task: a closed executor drops its resumption and its
// scope destroys the frame, and a stop requested meanwhile ends it at the start of the next turn with
// TaskCancelled, before any more of its work.
#pragma once

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <stop_token>

#include "tavit/async/Task.h"

namespace tavit::platform::async {

namespace detail {

// Marks the turn of a loop that the calling thread runs for its lifetime: the main loops make one around
// each of their turns (ManualMainLoop: each work item; GlibMainExecutor: each dispatch of its queue).
class LoopTurn {
  public:
    LoopTurn();
    LoopTurn(const LoopTurn&) = delete;
    LoopTurn& operator=(const LoopTurn&) = delete;
    ~LoopTurn();
    // When the calling thread's current loop turn began; now outside of one.
    static std::chrono::steady_clock::time_point started();

  private:
    std::chrono::steady_clock::time_point started_;
    LoopTurn* outer_;
};

struct NextTurnAwaiter {
    std::stop_token stop;
    bool await_ready() const noexcept { return false; }
    template <RuntimePromise P>
    void await_suspend(std::coroutine_handle<P> h) {
        PromiseBase& p = h.promise();
        stop = p.stop;
        post_resumption(p.executor, h, p.root);
    }
    void await_resume() const {
        if (stop.stop_requested()) {
            throw TaskCancelled();
        }
    }
};

}  // namespace detail

// `co_await next_turn()`: ends the coroutine's turn on its executor; it goes on behind the work queued there
// now. Throws TaskCancelled when the task's stop was requested meanwhile.
inline detail::NextTurnAwaiter next_turn() noexcept {
    return {};
}

// The time one task's work may take of its loop in one go. Its first turn is the loop's turn it is made in,
// counted from when that turn began (LoopTurn: what the task did before, and the work the loop ran before it
// in the same turn, count), or from when it is made outside of one; the next ones start after each new turn
// pace() awaited. The clock is the steady
// one, so a loaded machine makes turns do less work, never take longer.
class TurnBudget {
  public:
    using Clock = std::chrono::steady_clock;

    // A zero `turn` gives every paced step a turn of its own.
    explicit TurnBudget(Clock::duration turn) : turn_(turn), start_(detail::LoopTurn::started()) {}

    // True once the current turn has lasted its time.
    bool spent() const { return Clock::now() - start_ >= turn_; }
    // How many turns the work took so far (1 until pace() first awaited a new one).
    std::size_t turns() const { return turns_; }

    struct PaceAwaiter {
        TurnBudget* budget;
        detail::NextTurnAwaiter next;
        bool suspended = false;
        bool await_ready() const { return !budget->spent(); }
        template <detail::RuntimePromise P>
        void await_suspend(std::coroutine_handle<P> h) {
            suspended = true;
            next.await_suspend(h);
        }
        void await_resume() {
            if (!suspended) {
                return;
            }
            ++budget->turns_;
            budget->start_ = Clock::now();
            next.await_resume();
        }
    };

    // `co_await turns.pace()`: goes on at once while the turn lasts, else in a new turn (next_turn()).
    PaceAwaiter pace() noexcept { return PaceAwaiter{this, {}}; }

  private:
    Clock::duration turn_;
    Clock::time_point start_;
    std::size_t turns_ = 1;
};

}  // namespace tavit::platform::async
