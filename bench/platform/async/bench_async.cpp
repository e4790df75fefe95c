// Costs of the runtime's two hot paths, each against a baseline doing the same hops with the bare
// primitives, measured in the same run and alternating (these machines are noisy, so only the ratios mean
// much):
//   - post-to-run latency of the GLib main executor vs. a bare GLib post to the same main loop (an idle
//     source attached from the posting thread, as g_main_context_invoke does from a thread that cannot
//     own the context), back to back (argument 0: each timed post comes right after a post of its own
//     kind has run and the loop has gone back to its poll) and after an idle gap of 100 µs on both sides
//     (argument 100: each post then finds its loop long asleep, as most posts of a session do); goal
//     <= 1.5x. Every post is timed alone, on two processors or more the poster keeps one and the loop
//     another, and the subject and the baseline take turns going first;
//   - an actor round trip (main loop -> strand on a pool of two threads -> main loop, as
//     `co_await actor_method()`) vs. the same hops with a bare GLib post and a plain mutex + condition
//     variable queue served by two threads, timed 50 round trips at a time, the two sides taking turns
//     going first; goal <= 1.5x.
// Both sides' threads sleep as soon as they find nothing to do. Side by side, the floor that the host's
// main loop sets: the same hops over plain queues only (a plain queue thread in place of the main loop),
// `plain_ns`. The product cannot run its main-thread work anywhere but in the host's GLib loop, whose
// wake-up (an eventfd written, then poll, prepare, check and dispatch of its sources) costs more than a
// condition variable's.
// Each benchmark reports subject_ns, baseline_ns and plain_ns per operation (each side's median sample),
// `ratio` (subject / baseline) with its goal, and `glib_vs_plain` (baseline / plain) and `subject_vs_plain`
// beside it, each the median of the ratios of samples timed side by side: on a busy machine a sample whose
// thread was preempted, or woke a processor that had gone idle, is one among hundreds, not a share of a sum.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/async/Strand.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/bench/Goal.h"

namespace async = tavit::platform::async;

namespace {

// Round trips timed as one sample: enough that a sample's own start and end weigh little, few enough that a
// run has hundreds of samples.
constexpr int kRoundTrips = 50;

constexpr tavit::bench::Goal kGoal = tavit::bench::at_most(1.5);

// The processors the process may run on, as `taskset` left them.
std::vector<int> allowed_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> processors;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                processors.push_back(cpu);
            }
        }
    }
    return processors;
}

// Keeps the calling thread on one processor (none: where it may run already).
void run_on(std::optional<int> processor) {
    if (!processor) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(*processor, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// The baseline's worker: threads serving a mutex + condition variable queue, sleeping as soon as it is
// empty.
class PlainQueue {
  public:
    explicit PlainQueue(int threads = 1, std::optional<int> processor = std::nullopt) {
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this, processor] {
                run_on(processor);
                run();
            });
        }
    }
    ~PlainQueue() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    // True while a thread of the queue waits for work, from just before it sleeps.
    const std::atomic<bool>& idle() const { return idle_; }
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
            if (!stop_ && queue_.empty()) {
                idle_.store(true, std::memory_order_release);
            }
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            idle_.store(false, std::memory_order_relaxed);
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
    std::atomic<bool> idle_{false};
    std::vector<std::thread> threads_;
};

// The loop thread's flag that tells it is blocked in its poll, waiting for a source.
thread_local std::atomic<bool>* t_polling = nullptr;

gint marking_poll(GPollFD* fds, guint count, gint timeout) {
    std::atomic<bool>* const polling = t_polling;  // only the loop's own thread iterates its context
    if (polling != nullptr && timeout != 0) {
        polling->store(true, std::memory_order_release);
    }
    const gint ready = g_poll(fds, count, timeout);
    if (polling != nullptr) {
        polling->store(false, std::memory_order_relaxed);
    }
    return ready;
}

// A GLib main loop on its own thread, as the host application runs it.
class MainLoopThread {
  public:
    explicit MainLoopThread(std::optional<int> processor = std::nullopt)
        : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)), executor_(context_) {
        g_main_context_set_poll_func(context_, marking_poll);
        thread_ = std::thread([this, processor] {
            run_on(processor);
            t_polling = &polling_;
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
    GMainContext* context() const { return context_; }
    // True while the loop's thread is blocked in its poll (from just before it polls).
    const std::atomic<bool>& idle() const { return polling_; }

  private:
    std::atomic<bool> polling_{false};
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

// A bare GLib post: an idle source of the default priority, attached from the posting thread.
void glib_post(GMainContext* context, GSourceFunc function, gpointer data) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, function, data, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
}

gboolean set_flag(gpointer flag) {
    static_cast<std::atomic<bool>*>(flag)->store(true, std::memory_order_release);
    return G_SOURCE_REMOVE;
}

void glib_post_to_run(MainLoopThread& main) {
    std::atomic<bool> ran{false};
    glib_post(main.context(), set_flag, &ran);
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

// The baseline's round trip: a bare GLib post to the main loop, and from there a post to the plain queue,
// which posts the next hop back to the main loop.
struct BareTrip {
    GMainContext* main;
    PlainQueue* worker;
    int remaining;
    std::atomic<bool>* done;
};

gboolean bare_trip_on_main(gpointer data) {
    auto* trip = static_cast<BareTrip*>(data);
    if (trip->remaining == 0) {
        trip->done->store(true, std::memory_order_release);
        return G_SOURCE_REMOVE;
    }
    --trip->remaining;
    trip->worker->post([trip] {
        benchmark::DoNotOptimize(trip->remaining);
        glib_post(trip->main, bare_trip_on_main, trip);
    });
    return G_SOURCE_REMOVE;
}

void bare_round_trips(MainLoopThread& main, PlainQueue& worker) {
    std::atomic<bool> done{false};
    BareTrip trip{main.context(), &worker, kRoundTrips, &done};
    glib_post(main.context(), bare_trip_on_main, &trip);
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

// Subject, baseline and the plain floor alternate inside every iteration, so a change of machine load hits
// them alike. The ratios are given apart from the times: for the single posts they are medians of the
// ratios of posts timed side by side.
struct Figures {
    double subject_ns, baseline_ns, plain_ns;
    double ratio, glib_vs_plain, subject_vs_plain;
};

void report(benchmark::State& state, const Figures& figures) {
    state.counters["subject_ns"] = figures.subject_ns;
    state.counters["baseline_ns"] = figures.baseline_ns;
    state.counters["plain_ns"] = figures.plain_ns;
    state.counters["ratio"] = figures.ratio;
    tavit::bench::set_goal(state, "ratio", kGoal);
    state.counters["glib_vs_plain"] = figures.glib_vs_plain;
    state.counters["subject_vs_plain"] = figures.subject_vs_plain;
}

// Times one call of `step`.
template <typename Step>
double timed(Step&& step) {
    const auto start = Clock::now();
    step();
    return nanoseconds(Clock::now() - start);
}

double median(std::vector<double> samples) {
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// The median of the ratios of the i-th samples of two sides, timed one right after the other: the two posts
// of a pair find the machine alike, while its load moves the times of successive pairs by whole multiples.
double median_ratio(const std::vector<double>& over, const std::vector<double>& under) {
    std::vector<double> ratios(over.size());
    for (std::size_t i = 0; i < over.size(); ++i) {
        ratios[i] = over[i] / under[i];
    }
    return median(std::move(ratios));
}

// The single posts of one side.
struct PostSamples {
    explicit PostSamples(benchmark::State& state) {
        times.reserve(static_cast<std::size_t>(state.max_iterations));
    }
    std::vector<double> times;
};

// One timed post-to-run of `step`, made when the thread that runs it has gone back to waiting for work
// (`idle`), so that every post of every side pays one wake-up of a sleeping thread: back to back, right
// after an untimed post of its own kind has run and its thread has gone to sleep; or after the idle gap.
// Timed as soon as the previous post has run, a post would find its thread asleep or still awake by a race
// that the machine's load decides, and a side that won it more often would save the wake-up the other paid.
template <typename Step>
void sample_post(PostSamples& samples, std::chrono::microseconds gap, const std::atomic<bool>& idle,
                 Step&& step) {
    if (gap.count() > 0) {
        std::this_thread::sleep_for(gap);
    } else {
        step();
    }
    wait_for(idle);
    samples.times.push_back(timed(step));
}

// On two processors or more, the posting thread keeps the first and the threads that run the posts the
// second: every post then wakes a thread on the other processor, on every side. Left to the scheduler, a
// woken thread would land beside the spinning poster or on an idle processor by chance, and the two
// chances differ by more than the hops do.
class PostingProcessors {
  public:
    PostingProcessors() {
        if (const std::vector<int> processors = allowed_processors(); processors.size() >= 2) {
            CPU_ZERO(&before_);
            sched_getaffinity(0, sizeof before_, &before_);
            run_on(processors[0]);
            runner_ = processors[1];
        }
    }
    ~PostingProcessors() {
        if (runner_) {
            sched_setaffinity(0, sizeof before_, &before_);
        }
    }
    PostingProcessors(const PostingProcessors&) = delete;
    PostingProcessors& operator=(const PostingProcessors&) = delete;
    // Where the threads that run the posts go.
    std::optional<int> runner() const { return runner_; }

  private:
    cpu_set_t before_{};
    std::optional<int> runner_;
};

void BM_MainLoopPostToRun_vs_BareGlibPost(benchmark::State& state) {
    const PostingProcessors processors;
    PlainQueue queue(1, processors.runner());
    MainLoopThread main(processors.runner());
    const std::chrono::microseconds gap(state.range(0));
    PostSamples subject(state), baseline(state), plain(state);
    const auto subject_post = [&] { main_loop_post_to_run(main); };
    const auto baseline_post = [&] { glib_post_to_run(main); };
    bool subject_first = false;
    for (auto _ : state) {
        sample_post(plain, gap, queue.idle(), [&] { plain_post_to_run(queue); });
        if (subject_first) {
            sample_post(subject, gap, main.idle(), subject_post);
            sample_post(baseline, gap, main.idle(), baseline_post);
        } else {
            sample_post(baseline, gap, main.idle(), baseline_post);
            sample_post(subject, gap, main.idle(), subject_post);
        }
        subject_first = !subject_first;
    }
    report(state,
           Figures{median(subject.times), median(baseline.times), median(plain.times),
                   median_ratio(subject.times, baseline.times), median_ratio(baseline.times, plain.times),
                   median_ratio(subject.times, plain.times)});
}
BENCHMARK(BM_MainLoopPostToRun_vs_BareGlibPost)->Arg(0)->Arg(100)->UseRealTime();

void BM_ActorRoundTrip_vs_BareGlibAndQueue(benchmark::State& state) {
    async::AsyncScope scope("bench");
    PlainQueue a, b;
    PlainQueue worker(2);
    MainLoopThread main;
    async::ThreadPool pool("bench-pool", 2);
    Actor actor(pool);
    PostSamples subject(state), baseline(state), plain(state);
    const auto subject_trips = [&] {
        subject.times.push_back(timed([&] { actor_round_trips(scope, main, actor); }));
    };
    const auto baseline_trips = [&] {
        baseline.times.push_back(timed([&] { bare_round_trips(main, worker); }));
    };
    bool subject_first = false;
    for (auto _ : state) {
        plain.times.push_back(timed([&] { plain_ping_pong(a, b); }));
        if (subject_first) {
            subject_trips();
            baseline_trips();
        } else {
            baseline_trips();
            subject_trips();
        }
        subject_first = !subject_first;
    }
    report(state,
           Figures{median(subject.times) / kRoundTrips, median(baseline.times) / kRoundTrips,
                   median(plain.times) / kRoundTrips, median_ratio(subject.times, baseline.times),
                   median_ratio(baseline.times, plain.times), median_ratio(subject.times, plain.times)});
    pool.close();
}
BENCHMARK(BM_ActorRoundTrip_vs_BareGlibAndQueue)->UseRealTime();

}  // namespace

TAVIT_BENCHMARK_MAIN();
