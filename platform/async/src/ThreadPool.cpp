#include "tavit/async/ThreadPool.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace tavit::platform::async {

namespace {
// How much lower than the process a background thread runs (niceness is relative, so that a process that
// is already niced, or started at a higher priority, keeps its background threads below its own).
constexpr int kBackgroundNicenessStep = 10;
constexpr int kLowestPriorityNiceness = 19;
// How long an idle thread of normal priority looks for more work before it sleeps.
constexpr std::chrono::microseconds kLookBeforeSleeping{50};
}  // namespace

void run_at_background_priority() {
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0)
        (void)setpriority(PRIO_PROCESS, thread,
                          std::min(current + kBackgroundNicenessStep, kLowestPriorityNiceness));
}

ThreadPool::ThreadPool(std::string name, std::size_t threads, Priority priority)
    : Executor(std::move(name)), priority_(priority) {
    if (threads == 0) {
        threads = 1;
    }
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { run(); });
    }
}

ThreadPool::~ThreadPool() {
    close();
}

void ThreadPool::enqueue(Work work) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        queue_.push_back(std::move(work));
        queued_.fetch_add(1, std::memory_order_release);
        // A thread that is still looking (see run()) takes the work without a wake-up from the kernel.
        wake = sleeping_ > 0;
    }
    if (wake) {
        wake_.notify_one();
    }
}

bool ThreadPool::running_in_this_thread() const {
    return detail::RunningScope::is_running(this);
}

void ThreadPool::close() {
    std::deque<Work> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
        wake_.notify_all();
    }
    for (auto& thread : threads_) {
        if (!thread.is_current()) {
            thread.join();
        }
    }
}

void ThreadPool::run() {
    pthread_setname_np(pthread_self(), name().substr(0, 15).c_str());
    if (priority_ == Priority::background) {
        run_at_background_priority();
    }
    detail::RunningScope scope(this);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!closed_ && queue_.empty()) {
            // Work often follows at once (a strand's next turn, the answer to what was just posted): the
            // thread looks for it a little while before it sleeps, which spares both the sleep and the
            // kernel's wake-up of whoever posts it. A background thread does not: it would take processor
            // time from the threads it must leave it to, and on a busy machine each of its yields hands the
            // processor away for a whole time slice, during which what is posted to it waits, where a
            // sleeping thread would be woken for it.
            if (priority_ != Priority::background) {
                lock.unlock();
                const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
                while (queued_.load(std::memory_order_acquire) == 0 &&
                       std::chrono::steady_clock::now() < until) {
                    std::this_thread::yield();
                }
                lock.lock();
            }
            ++sleeping_;
            wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
            --sleeping_;
        }
        if (closed_) {
            return;
        }
        Work work = std::move(queue_.front());
        queue_.pop_front();
        queued_.fetch_sub(1, std::memory_order_relaxed);
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
    }
}

}  // namespace tavit::platform::async
