#include "tavit/async/LaunchedThread.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tavit::platform::async {

struct LaunchedThread::State {
    std::mutex mutex;
    std::function<void()> body;
    std::thread thread;
    std::thread::id id;
    // Started, or given up: no thread could be had.
    bool settled = false;
    // Settled without a thread; read without the lock.
    std::atomic<bool> gaveUp{false};
    std::condition_variable changed;
};

namespace {

// How long the launcher waits for another request before it ends.
constexpr std::chrono::milliseconds kLauncherLinger{200};
// The longest a hold keeps the launcher from starting threads: it is meant for an entry point that returns
// within milliseconds, and a wait for a held thread that nobody saw coming ends after this at the latest.
constexpr std::chrono::milliseconds kHoldLimit{50};

class Launcher {
  public:
    static Launcher& process() {
        static Launcher launcher;
        return launcher;
    }

    ~Launcher() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
        std::thread thread = std::move(thread_);
        const bool own = owner_ == ::getpid();
        lock.unlock();
        if (thread.joinable()) {
            if (own) {
                thread.join();
            } else {
                thread.detach();
            }
        }
        // What was asked for and not started yet starts here.
        for (const auto& state : queue_) {
            start(*state);
        }
    }

    void hold() {
        std::lock_guard lock(mutex_);
        if (holds_++ == 0) {
            heldUntil_ = std::chrono::steady_clock::now() + kHoldLimit;
            lifted_ = false;
        }
    }

    void release() {
        std::lock_guard lock(mutex_);
        if (--holds_ == 0) {
            changed_.notify_all();
        }
    }

    // Someone waits for a thread to start or end: the holds give way until the last one ends.
    void lift() {
        std::lock_guard lock(mutex_);
        if (holds_ > 0 && !lifted_) {
            lifted_ = true;
            changed_.notify_all();
        }
    }

    void request(std::shared_ptr<LaunchedThread::State> state) {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            start(*state);
            return;
        }
        queue_.push_back(std::move(state));
        if (running_ && owner_ == ::getpid()) {
            changed_.notify_one();
            return;
        }
        if (thread_.joinable()) {
            // The launcher that ended by itself (it is gone or about to be), or a parent's, which a child
            // made by fork() does not have.
            if (owner_ == ::getpid()) {
                thread_.join();
            } else {
                thread_.detach();
            }
        }
        try {
            thread_ = std::thread([this] { run(); });
        } catch (...) {
            queue_.pop_back();
            throw;
        }
        running_ = true;
        owner_ = ::getpid();
    }

  private:
    Launcher() = default;

    static void start(LaunchedThread::State& state) {
        std::lock_guard lock(state.mutex);
        if (state.settled) {
            return;
        }
        try {
            state.thread = std::thread(std::move(state.body));
            state.id = state.thread.get_id();
        } catch (const std::system_error&) {
            // No thread to be had: the body does not run.
            state.gaveUp.store(true, std::memory_order_release);
        }
        state.settled = true;
        state.changed.notify_all();
    }

    void run() {
        pthread_setname_np(pthread_self(), "tavit-launcher");
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty() &&
                !changed_.wait_for(lock, kLauncherLinger, [this] { return stopping_ || !queue_.empty(); })) {
                running_ = false;
                return;
            }
            if (held()) {
                changed_.wait_until(lock, heldUntil_, [this] { return stopping_ || !held(); });
            }
            if (stopping_) {
                running_ = false;
                return;
            }
            std::shared_ptr<LaunchedThread::State> state = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            start(*state);
            state.reset();
            lock.lock();
        }
    }

    // Under the lock.
    bool held() const { return holds_ > 0 && !lifted_ && std::chrono::steady_clock::now() < heldUntil_; }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<LaunchedThread::State>> queue_;
    int holds_ = 0;
    bool lifted_ = false;
    std::chrono::steady_clock::time_point heldUntil_;
    std::thread thread_;
    pid_t owner_ = 0;
    bool running_ = false;
    bool stopping_ = false;
};

// A wait for a thread the launcher has not started yet lifts the holds.
void lift_holds_for(LaunchedThread::State& state) {
    bool settled = false;
    {
        std::lock_guard lock(state.mutex);
        settled = state.settled;
    }
    if (!settled) {
        Launcher::process().lift();
    }
}

}  // namespace

LaunchHold::LaunchHold() {
    Launcher::process().hold();
}

LaunchHold::~LaunchHold() {
    Launcher::process().release();
}

LaunchedThread::LaunchedThread(std::function<void()> body) : state_(std::make_shared<State>()) {
    state_->body = std::move(body);
    Launcher::process().request(state_);
}

LaunchedThread& LaunchedThread::operator=(LaunchedThread&& other) noexcept {
    if (this != &other) {
        join();
        state_ = std::move(other.state_);
    }
    return *this;
}

LaunchedThread::~LaunchedThread() {
    join();
}

void LaunchedThread::join() {
    if (!state_) {
        return;
    }
    lift_holds_for(*state_);
    std::thread thread;
    {
        // The launcher starts it soon: it never waits for a body.
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [this] { return state_->settled; });
        thread = std::move(state_->thread);
    }
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
    // Only now: the body may ask whether it runs on this thread until it ends.
    state_.reset();
}

bool LaunchedThread::is_current() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    return state_->id == std::this_thread::get_id();
}

bool LaunchedThread::wait_started() const {
    if (!state_) {
        return false;
    }
    lift_holds_for(*state_);
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return state_->settled; });
    return !state_->gaveUp.load(std::memory_order_relaxed);
}

bool LaunchedThread::gave_up() const {
    return state_ && state_->gaveUp.load(std::memory_order_acquire);
}

}  // namespace tavit::platform::async
