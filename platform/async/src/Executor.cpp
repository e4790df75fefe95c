/*
 * Tracks which executors are running work on the current thread, and lets a caller run a block on
 * an executor and wait for its end. Running scopes form a per-thread stack linked through outer_.
 * A call from elsewhere posts a wrapper, which reports through a shared rendezvous whether the
 * block ran, threw or was dropped.
 */
#include "tavit/async/Executor.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace tavit::platform::async::detail {

namespace {
thread_local RunningScope* innermost = nullptr;
}

RunningScope::RunningScope(const Executor* executor) : executor_(executor), outer_(innermost) {
    innermost = this;
}

RunningScope::~RunningScope() {
    // Scopes must end in reverse order of creation, on the thread that made them, or innermost
    // would point at a scope already gone.
    innermost = outer_;
}

bool RunningScope::is_running(const Executor* executor) {
    // The whole chain counts: while B's work runs nested inside A's, both A and B are found.
    for (const RunningScope* scope = innermost; scope != nullptr; scope = scope->outer_) {
        if (scope->executor_ == executor) {
            return true;
        }
    }
    return false;
}

}  // namespace tavit::platform::async::detail

namespace tavit::platform::async {

namespace {

struct Rendezvous {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ran = false;
    std::exception_ptr error;

    void finish(bool has_run, std::exception_ptr e) {
        std::lock_guard lock(mutex);
        if (done) {
            return;
        }
        done = true;
        ran = has_run;
        error = std::move(e);
        finished.notify_all();
    }
};

// Posted in place of the block. The executor holds the only instance: destroyed unrun (the executor was
// closed), it releases the caller with "dropped".
class PostedCall {
  public:
    PostedCall(std::shared_ptr<Rendezvous> rendezvous, const std::function<void()>* block)
        : rendezvous_(std::move(rendezvous)), block_(block) {}
    PostedCall(PostedCall&& other) noexcept = default;
    PostedCall& operator=(PostedCall&&) = delete;
    ~PostedCall() {
        if (rendezvous_) {
            rendezvous_->finish(false, nullptr);
        }
    }
    void operator()() {
        std::exception_ptr error;
        try {
            (*block_)();
        } catch (...) {
            error = std::current_exception();
        }
        // Emptying rendezvous_ here keeps the destructor from reporting the call a second time as
        // dropped.
        std::exchange(rendezvous_, nullptr)->finish(true, error);
    }

  private:
    std::shared_ptr<Rendezvous> rendezvous_;
    const std::function<void()>* block_;
};

}  // namespace

bool call_and_wait(Executor& executor, const std::function<void()>& block,
                   const std::source_location& where) {
    // Waiting for a posted block here would deadlock, as this thread is the one that has to run
    // it.
    if (executor.running_in_this_thread()) {
        block();
        return true;
    }
    auto rendezvous = std::make_shared<Rendezvous>();
    // The block can go by address: this frame outlives its use, because the wait ends only once
    // finish() has been called.
    executor.post(PostedCall(rendezvous, &block), where);
    std::unique_lock lock(rendezvous->mutex);
    rendezvous->finished.wait(lock, [&] { return rendezvous->done; });
    if (rendezvous->error) {
        std::rethrow_exception(rendezvous->error);
    }
    return rendezvous->ran;
}

}  // namespace tavit::platform::async
