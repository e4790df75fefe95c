// Long work of one task on a loop it shares (the main loop), cut into turns of bounded time: the task works
// while its turn lasts, then lets the loop run what was queued meanwhile, and goes on behind it. On a loop
// with priorities (GlibMainExecutor) the next turn is queued below the loop's drawing (Executor::post_paced),
// and a turn of the loop's ordinary queue runs no paced step at all, so the loop draws between any two turns
// of paced work.
//
//     TurnBudget turns(std::chrono::milliseconds(50));
//     for (const Element& element : list) {
//         co_await turns.pace();  // a new turn once this one has lasted 50 ms
//         work(element);
//     }
//
// Between two turns the task is an ordinary suspended task: a closed executor drops its resumption and its
// scope destroys the frame. A stop requested at any time ends it at its next pace() with TaskCancelled,
// before any more of its work, whether its turn is spent or not.
#pragma once

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <stop_token>

#include "tavit/async/Task.h"

namespace tavit::platform::async {

namespace detail {

// Marks the turn of a loop that the calling thread runs for its lifetime: the main loops make one around
// each of their turns (ManualMainLoop: each work item; GlibMainExecutor: each dispatch of one of its queues).
class LoopTurn {
  public:
    // `paced`: paced work may run in this turn. A loop that queues paced work apart (post_paced) marks only
    // the turns of that queue.
    explicit LoopTurn(bool paced = true);
    LoopTurn(const LoopTurn&) = delete;
    LoopTurn& operator=(const LoopTurn&) = delete;
    ~LoopTurn();
    // When the calling thread's current loop turn began; now outside of one.
    static std::chrono::steady_clock::time_point started();
    // Whether the current loop turn runs paced work; true outside of one.
    static bool runs_paced_work();

  private:
    std::chrono::steady_clock::time_point started_;
    bool paced_;
    LoopTurn* outer_;
};

struct NextTurnAwaiter {
    std::stop_token stop;
    bool await_ready() const noexcept { return false; }
    template <RuntimePromise P>
    void await_suspend(std::coroutine_handle<P> h) {
        PromiseBase& p = h.promise();
        stop = p.stop;
        post_resumption(p.executor, h, p.root, true);
    }
    void await_resume() const {
        if (stop.stop_requested()) {
            throw TaskCancelled();
        }
    }
};

}  // namespace detail

// `co_await next_turn()`: ends the coroutine's turn on its executor; it goes on behind the work queued there
// now, in the executor's next turn for paced work. Throws TaskCancelled when the task's stop was requested
// meanwhile.
inline detail::NextTurnAwaiter next_turn() noexcept {
    return {};
}

// The time one task's work may take of its loop in one go. Its first turn is the loop's turn it is made in,
// counted from when that turn began (LoopTurn: what the task did before, and the work the loop ran before it
// in the same turn, count), or from when it is made outside of one; the next ones start after each new turn
// pace() awaited. A loop turn that runs no paced work (LoopTurn::runs_paced_work) counts as spent. The clock
// is the steady one, so a loaded machine makes turns do less work, never take longer.
class TurnBudget {
  public:
    using Clock = std::chrono::steady_clock;

    // A zero `turn` gives every paced step a turn of its own.
    explicit TurnBudget(Clock::duration turn) : turn_(turn), start_(detail::LoopTurn::started()) {}

    // True once the current turn has lasted its time, and in a loop turn that runs no paced work.
    bool spent() const { return !detail::LoopTurn::runs_paced_work() || Clock::now() - start_ >= turn_; }
    // How many turns the work took so far (1 until pace() first awaited a new one).
    std::size_t turns() const { return turns_; }

    struct PaceAwaiter {
        TurnBudget* budget;
        detail::NextTurnAwaiter next;
        bool suspended = false;
        bool stopped = false;
        bool await_ready() const noexcept { return false; }
        template <detail::RuntimePromise P>
        bool await_suspend(std::coroutine_handle<P> h) {
            if (h.promise().stop.stop_requested()) {
                stopped = true;
                return false;
            }
            if (!budget->spent()) {
                return false;
            }
            suspended = true;
            next.await_suspend(h);
            return true;
        }
        void await_resume() {
            if (stopped) {
                throw TaskCancelled();
            }
            if (!suspended) {
                return;
            }
            ++budget->turns_;
            budget->start_ = Clock::now();
            next.await_resume();
        }
    };

    // `co_await turns.pace()`: goes on at once while the turn lasts, else in a new turn (next_turn()); ends
    // a stopped task (TaskCancelled) at once.
    PaceAwaiter pace() noexcept { return PaceAwaiter{this, {}}; }

  private:
    Clock::duration turn_;
    Clock::time_point start_;
    std::size_t turns_ = 1;
};

}  // namespace tavit::platform::async
