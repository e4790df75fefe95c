// Costs of the runtime's two hot paths against a plain mutex-protected queue of std::function served by
// its own thread, measured in the same run (these machines are noisy, so only the ratios mean much):
//   - post-to-run latency of the GLib main executor vs. the plain queue;
//   - an actor round trip (main loop -> strand -> main loop, as `co_await actor_method()`) vs. a ping-pong
//     between two plain queues.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/Spawn.h"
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

void BM_PlainQueuePostToRun(benchmark::State& state) {
    PlainQueue queue;
    for (auto _ : state) {
        std::atomic<bool> ran{false};
        queue.post([&] { ran.store(true, std::memory_order_release); });
        wait_for(ran);
    }
}
BENCHMARK(BM_PlainQueuePostToRun)->UseRealTime();

void BM_MainLoopPostToRun(benchmark::State& state) {
    MainLoopThread main;
    for (auto _ : state) {
        std::atomic<bool> ran{false};
        main.executor().post([&] { ran.store(true, std::memory_order_release); });
        wait_for(ran);
    }
}
BENCHMARK(BM_MainLoopPostToRun)->UseRealTime();

void ping(PlainQueue* here, PlainQueue* there, int remaining, std::atomic<bool>* done) {
    if (remaining == 0) {
        done->store(true, std::memory_order_release);
        return;
    }
    there->post([=] { ping(there, here, remaining - 1, done); });
}

void BM_PlainQueuePingPong(benchmark::State& state) {
    PlainQueue a, b;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        // kRoundTrips round trips = 2 * kRoundTrips hops between the two threads.
        a.post([&] { ping(&a, &b, 2 * kRoundTrips, &done); });
        wait_for(done);
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
BENCHMARK(BM_PlainQueuePingPong)->UseRealTime();

struct Actor {
    explicit Actor(async::Executor& pool) : strand(pool) {}
    async::Strand strand;
    long value = 0;
};

async::Task<long> actor_increment(Actor* actor) {
    co_await async::switch_to(actor->strand);
    co_return ++actor->value;
}

async::Task<void> call_actor(Actor* actor, int times, std::atomic<bool>* done) {
    for (int i = 0; i < times; ++i) {
        benchmark::DoNotOptimize(co_await actor_increment(actor));
    }
    done->store(true, std::memory_order_release);
}

void BM_ActorRoundTrip(benchmark::State& state) {
    MainLoopThread main;
    async::ThreadPool pool("bench-pool", 2);
    Actor actor(pool);
    for (auto _ : state) {
        std::atomic<bool> done{false};
        async::spawn(main.executor(), call_actor(&actor, kRoundTrips, &done));
        wait_for(done);
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
    pool.close();
}
BENCHMARK(BM_ActorRoundTrip)->UseRealTime();

// Keeps each run's time per item to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) {
                continue;
            }
            double per_iteration = run.GetAdjustedRealTime();
            auto items = run.counters.find("items_per_second");
            double per_item = per_iteration;
            if (items != run.counters.end()) {
                per_item = per_iteration / kRoundTrips;
            }
            times[run.benchmark_name()] = per_item;
        }
    }
    std::map<std::string, double> times;
};

void print_ratio(const RatioReporter& reporter, const char* name, const char* baseline) {
    auto a = reporter.times.find(name);
    auto b = reporter.times.find(baseline);
    if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) {
        return;
    }
    std::printf("%-24s %10.0f ns  vs %-24s %10.0f ns  ratio %.2f\n", name, a->second, baseline, b->second,
                a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratio(reporter, "BM_MainLoopPostToRun/real_time", "BM_PlainQueuePostToRun/real_time");
    print_ratio(reporter, "BM_ActorRoundTrip/real_time", "BM_PlainQueuePingPong/real_time");
    benchmark::Shutdown();
    return 0;
}
