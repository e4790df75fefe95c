#include "tavit/async/ThreadPool.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tavit::platform::async {

namespace {
// How much lower than the process a background thread runs (niceness is relative, so that a process that
// is already niced, or started at a higher priority, keeps its background threads below its own).
constexpr int kBackgroundNicenessStep = 10;
constexpr int kLowestPriorityNiceness = 19;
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
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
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
        // An idle thread sleeps at once: looking for work a while before sleeping (yielding) bought no
        // measurable time on several processors, and on one it only takes the processor from the poster.
        wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        if (closed_) {
            return;
        }
        Work work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
    }
}

}  // namespace tavit::platform::async
