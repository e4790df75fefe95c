#include "tavit/async/Strand.h"

#include <deque>
#include <mutex>
#include <utility>

namespace tavit::platform::async {

namespace {
// Items run per turn before the strand yields its pool thread to other work.
constexpr int kBatch = 64;
}  // namespace

struct Strand::State {
    Executor* pool = nullptr;
    const Strand* owner = nullptr;  // identity only, never dereferenced
    std::mutex mutex;
    std::deque<Work> queue;
    bool scheduled = false;
    bool closed = false;

    // One turn of the strand on its pool. Dropped unrun, the pool has been closed: the strand closes
    // too, so its queued work is released instead of waiting for a turn that never comes.
    class Turn {
      public:
        explicit Turn(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Turn(Turn&&) noexcept = default;
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (state_) {
                state_->close();
            }
        }
        void operator()() { drain(std::exchange(state_, nullptr)); }

      private:
        std::shared_ptr<State> state_;
    };

    void close() {
        std::deque<Work> dropped;
        std::lock_guard lock(mutex);
        closed = true;
        dropped.swap(queue);
    }

    static void drain(const std::shared_ptr<State>& self) {
        {
            detail::RunningScope scope(self->owner);
            for (int n = 0; n < kBatch; ++n) {
                Work work;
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

    static void schedule(const std::shared_ptr<State>& self) { self->pool->post(Turn(self)); }
};

Strand::Strand(Executor& pool, std::string name)
    : Executor(name.empty() ? pool.name() + " strand" : std::move(name)), state_(std::make_shared<State>()) {
    state_->pool = &pool;
    state_->owner = this;
}

Strand::~Strand() {
    close();
}

void Strand::enqueue(Work work) {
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
    state_->close();
}

}  // namespace tavit::platform::async
