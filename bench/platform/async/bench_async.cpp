// Costs of the runtime's two hot paths against a plain mutex-protected queue of std::function served by
// its own thread, measured in the same run (these machines are noisy, so only the ratios mean much):
//   - post-to-run latency of the GLib main executor vs. the plain queue, posted back to back (argument 0)
//     and after an idle gap of 100 µs on both sides (argument 100: each post then finds its loop asleep,
//     as most posts of a session do);
//   - an actor round trip (main loop -> strand -> main loop, as `co_await actor_method()`) vs. a ping-pong
//     between two plain queues.
// Each benchmark reports subject_ns and baseline_ns per operation and their ratio.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/async/Strand.h"
#include "tavit/async/ThreadPool.h"

namespace async = tavit::platform::async;

namespace {

constexpr int kRoundTrips = 1000;

// The baseline: one thread serving a mutex + condition variable queue.
class PlainQueue {
  public:
    PlainQueue() : thread_([this] { run(); }) {}
    ~PlainQueue() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void post(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        wake_.notify_one();
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) {
                return;
            }
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stop_ = false;
    std::thread thread_;
};

// A GLib main loop on its own thread, as the host application runs it.
class MainLoopThread {
  public:
    MainLoopThread()
        : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)), executor_(context_) {
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        while (!g_main_loop_is_running(loop_)) {
            std::this_thread::yield();
        }
    }
    ~MainLoopThread() {
        executor_.post([this] { g_main_loop_quit(loop_); });
        thread_.join();
        executor_.close();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    async::GlibMainExecutor& executor() { return executor_; }

  private:
    GMainContext* context_;
    GMainLoop* loop_;
    async::GlibMainExecutor executor_;
    std::thread thread_;
};

void wait_for(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
}

using Clock = std::chrono::steady_clock;

double nanoseconds(Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count();
}

void plain_post_to_run(PlainQueue& queue) {
    std::atomic<bool> ran{false};
    queue.post([&] { ran.store(true, std::memory_order_release); });
    wait_for(ran);
}

void main_loop_post_to_run(MainLoopThread& main) {
    std::atomic<bool> ran{false};
    main.executor().post([&] { ran.store(true, std::memory_order_release); });
    wait_for(ran);
}

void ping(PlainQueue* here, PlainQueue* there, int remaining, std::atomic<bool>* done) {
    if (remaining == 0) {
        done->store(true, std::memory_order_release);
        return;
    }
    there->post([=] { ping(there, here, remaining - 1, done); });
}

// kRoundTrips round trips = 2 * kRoundTrips hops between the two threads.
void plain_ping_pong(PlainQueue& a, PlainQueue& b) {
    std::atomic<bool> done{false};
    a.post([&] { ping(&a, &b, 2 * kRoundTrips, &done); });
    wait_for(done);
}

struct Actor {
    explicit Actor(async::Executor& pool) : strand(pool) {}
    async::Strand strand;
    long value = 0;
};

async::Task<long> actor_increment(Actor* actor) {
    co_await async::switch_to(actor->strand);
    TAVIT_CHECK_ON(actor->strand);
    co_return ++actor->value;
}

async::Task<void> call_actor(Actor* actor, int times, std::atomic<bool>* done) {
    for (int i = 0; i < times; ++i) {
        benchmark::DoNotOptimize(co_await actor_increment(actor));
    }
    done->store(true, std::memory_order_release);
}

void actor_round_trips(async::AsyncScope& scope, MainLoopThread& main, Actor& actor) {
    std::atomic<bool> done{false};
    scope.spawn(main.executor(), call_actor(&actor, kRoundTrips, &done));
    wait_for(done);
}

// Subject and baseline alternate inside every iteration, so a change of machine load hits both alike.
void report(benchmark::State& state, double subject_ns, double baseline_ns, double per) {
    double n = static_cast<double>(state.iterations()) * per;
    state.counters["subject_ns"] = subject_ns / n;
    state.counters["baseline_ns"] = baseline_ns / n;
    state.counters["ratio"] = subject_ns / baseline_ns;
}

void BM_MainLoopPostToRun_vs_PlainQueue(benchmark::State& state) {
    PlainQueue queue;
    MainLoopThread main;
    const std::chrono::microseconds gap(state.range(0));
    double subject = 0, baseline = 0;
    for (auto _ : state) {
        if (gap.count() > 0) {
            std::this_thread::sleep_for(gap);
        }
        auto t0 = Clock::now();
        plain_post_to_run(queue);
        auto t1 = Clock::now();
        if (gap.count() > 0) {
            std::this_thread::sleep_for(gap);
        }
        auto t2 = Clock::now();
        main_loop_post_to_run(main);
        auto t3 = Clock::now();
        baseline += nanoseconds(t1 - t0);
        subject += nanoseconds(t3 - t2);
    }
    report(state, subject, baseline, 1);
}
BENCHMARK(BM_MainLoopPostToRun_vs_PlainQueue)->Arg(0)->Arg(100)->UseRealTime();

void BM_ActorRoundTrip_vs_PlainPingPong(benchmark::State& state) {
    async::AsyncScope scope("bench");
    PlainQueue a, b;
    MainLoopThread main;
    async::ThreadPool pool("bench-pool", 2);
    Actor actor(pool);
    double subject = 0, baseline = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        plain_ping_pong(a, b);
        auto t1 = Clock::now();
        actor_round_trips(scope, main, actor);
        auto t2 = Clock::now();
        baseline += nanoseconds(t1 - t0);
        subject += nanoseconds(t2 - t1);
    }
    report(state, subject, baseline, kRoundTrips);
    pool.close();
}
BENCHMARK(BM_ActorRoundTrip_vs_PlainPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
