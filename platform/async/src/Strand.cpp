#include "tavit/async/Strand.h"

#include <deque>
#include <mutex>

namespace tavit::platform::async {

namespace {
// Items run per turn before the strand yields its pool thread to other work.
constexpr int kBatch = 64;
}  // namespace

struct Strand::State {
    Executor* pool = nullptr;
    const Strand* owner = nullptr;  // identity only, never dereferenced
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    bool scheduled = false;
    bool closed = false;

    static void drain(const std::shared_ptr<State>& self) {
        {
            detail::RunningScope scope(self->owner);
            for (int n = 0; n < kBatch; ++n) {
                std::function<void()> work;
                {
                    std::lock_guard lock(self->mutex);
                    if (self->closed || self->queue.empty()) {
                        self->scheduled = false;
                        return;
                    }
                    work = std::move(self->queue.front());
                    self->queue.pop_front();
                }
                work();
            }
        }
        {
            std::lock_guard lock(self->mutex);
            if (self->closed || self->queue.empty()) {
                self->scheduled = false;
                return;
            }
        }
        schedule(self);
    }

    static void schedule(const std::shared_ptr<State>& self) {
        self->pool->post([self] { drain(self); });
    }
};

Strand::Strand(Executor& pool) : state_(std::make_shared<State>()) {
    state_->pool = &pool;
    state_->owner = this;
}

Strand::~Strand() {
    close();
}

void Strand::post(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) {
            return;
        }
        state_->queue.push_back(std::move(work));
        if (state_->scheduled) {
            return;
        }
        state_->scheduled = true;
    }
    State::schedule(state_);
}

bool Strand::running_in_this_thread() const {
    return detail::RunningScope::is_running(this);
}

void Strand::close() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->queue);
}

}  // namespace tavit::platform::async
