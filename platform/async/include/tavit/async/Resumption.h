// How a suspended coroutine of this runtime continues: always by a Resumption posted to its executor.
//
// It exists for the owner of spawned work (AsyncScope). Every spawned task has a RootState that counts
// the resumptions queued for it or running it, so the owner can tell a task that still has work in
// flight from one that is parked, waiting for an event. A parked task can be destroyed safely: its state
// is marked, and a resumption that turns up later (a timer firing, a gate opening) does nothing. A
// resumption that an executor drops unrun (the executor was closed) leaves its task parked for good.
#pragma once

#include <atomic>
#include <coroutine>
#include <list>
#include <memory>
#include <source_location>
#include <stop_token>
#include <utility>

#include "tavit/async/Executor.h"

namespace tavit::platform::async::detail {

struct ScopeState;

// The bookkeeping of one root task (a spawned task, or a branch of when_all): held by its scope while
// the task lives, and by every resumption of it.
struct RootState : std::enable_shared_from_this<RootState> {
    static constexpr int kDestroyed = -1;

    std::coroutine_handle<> frame;
    std::shared_ptr<ScopeState> scope;  // null: owned by nobody (never destroyed from outside)
    std::stop_source stop{std::nostopstate};
    std::source_location spawned_at;
    // Resumptions queued or running; kDestroyed once the scope has destroyed the parked frame.
    std::atomic<int> pending{0};
    std::list<std::shared_ptr<RootState>>::iterator position;  // in the scope's list; under its lock

    // Counts one more resumption; false when the frame is gone.
    bool acquire() noexcept {
        int n = pending.load();
        do {
            if (n == kDestroyed) {
                return false;
            }
        } while (!pending.compare_exchange_weak(n, n + 1));
        return true;
    }
    // Counts one resumption less; wakes a closing scope when the task parks.
    void release() noexcept;
    // Marks a parked task (nothing pending) destroyed; the caller then destroys the frame.
    bool mark_destroyed_if_parked() noexcept {
        int parked = 0;
        return pending.compare_exchange_strong(parked, kDestroyed);
    }
};

// The work item that resumes a coroutine. Dropped unrun, it only counts itself off.
class Resumption {
  public:
    Resumption(std::coroutine_handle<> handle, RootState* root) : handle_(handle) {
        if (root == nullptr) {
            return;
        }
        if (root->acquire()) {
            root_ = root->shared_from_this();
        } else {
            handle_ = {};
        }
    }
    // Takes over a count the caller already holds (the start of a root).
    static Resumption adopting(std::coroutine_handle<> handle, std::shared_ptr<RootState> root) {
        return Resumption(handle, std::move(root));
    }
    Resumption(Resumption&& other) noexcept
        : handle_(std::exchange(other.handle_, {})), root_(std::move(other.root_)) {}
    Resumption& operator=(Resumption&&) = delete;
    // False when the task's frame was destroyed before this resumption was made: it resumes nothing.
    bool live() const noexcept { return static_cast<bool>(handle_); }
    ~Resumption() {
        if (root_) {
            root_->release();
        }
    }

    void operator()() {
        std::shared_ptr<RootState> root = std::move(root_);
        if (handle_) {
            std::exchange(handle_, {}).resume();
        }
        if (root) {
            root->release();
        }
    }

  private:
    Resumption(std::coroutine_handle<> handle, std::shared_ptr<RootState> root)
        : handle_(handle), root_(std::move(root)) {}

    std::coroutine_handle<> handle_;
    std::shared_ptr<RootState> root_;
};

// Posts the resumption; the work item names the task's spawn site. The executor is not touched (not even
// named) when the task's frame is gone already: a late event (an outside completion after its owner shut
// down) finds the task destroyed, and the executor it last ran on may be destroyed with it. `paced`: the
// next step of work that goes on in turns (Executor::post_paced).
inline void post_resumption(Executor* executor, std::coroutine_handle<> handle, RootState* root,
                            bool paced = false) {
    Resumption resumption(handle, root);
    if (!resumption.live()) {
        return;
    }
    const std::source_location where = root != nullptr ? root->spawned_at : std::source_location::current();
    if (paced) {
        executor->post_paced(std::move(resumption), where);
    } else {
        executor->post(std::move(resumption), where);
    }
}

}  // namespace tavit::platform::async::detail
