#include "tavit/async/GlibMainExecutor.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/Strand.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::async {
namespace {

// A private context run on this thread, so tests do not share the default one.
class GlibLoop {
  public:
    GlibLoop() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        g_main_context_push_thread_default(context_);
    }
    ~GlibLoop() {
        g_main_context_pop_thread_default(context_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    GMainContext* context() const { return context_; }
    void run() { g_main_loop_run(loop_); }
    void quit() { g_main_loop_quit(loop_); }
    // Runs until `done`; a wait that runs out ends the case.
    void wait_until(GlibMainExecutor& executor, const std::function<bool()>& done, std::string_view what,
                    const std::source_location& where = std::source_location::current()) {
        GSource* limit = g_timeout_source_new_seconds(static_cast<guint>(tavit::testing::kWaitLimit.count()));
        g_source_set_callback(
            limit,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_, nullptr);
        g_source_attach(limit, context_);
        poll(executor, done);
        run();
        g_source_destroy(limit);
        g_source_unref(limit);
        tavit::testing::requireWaitEnded(done(), what, tavit::testing::kWaitLimit, where);
    }

  private:
    void poll(GlibMainExecutor& executor, const std::function<bool()>& done) {
        executor.post([this, &executor, &done] {
            if (done()) {
                quit();
            } else {
                poll(executor, done);
            }
        });
    }

    GMainContext* context_;
    GMainLoop* loop_;
};

TEST(GlibMainExecutorTest, PostFromTheMainThreadRunsOnALaterTurnInOrder) {
    GlibLoop glib;
    GlibMainExecutor main(glib.context());
    std::vector<std::string> log;
    main.post([&] {
        main.post([&] { log.push_back("second"); });
        log.push_back("first");
        main.post([&] {
            log.push_back("third");
            glib.quit();
        });
    });
    EXPECT_TRUE(log.empty());
    glib.run();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
}

struct Hops {
    std::thread::id main_thread;
    std::thread::id on_actor, after_actor;
    bool main_after = false;
};

Task<void> actor_work(Strand* strand, Hops* hops) {
    co_await switch_to(*strand);
    hops->on_actor = std::this_thread::get_id();
}

Task<void> main_actor_task(GlibMainExecutor* main, Strand* strand, Hops* hops) {
    co_await actor_work(strand, hops);
    hops->after_actor = std::this_thread::get_id();
    hops->main_after = main->running_in_this_thread();
}

TEST(GlibMainExecutorTest, MainActorTaskThatAwaitsAnActorResumesOnTheMainThread) {
    AsyncScope scope("test");
    GlibLoop glib;
    GlibMainExecutor main(glib.context());
    ThreadPool pool("test-pool", 2);
    Strand strand(pool);
    Hops hops;
    hops.main_thread = std::this_thread::get_id();
    auto handle = scope.spawn(main, main_actor_task(&main, &strand, &hops));
    glib.wait_until(
        main, [&] { return handle.done(); }, "the task to end");
    pool.close();
    EXPECT_NE(hops.on_actor, hops.main_thread);
    EXPECT_EQ(hops.after_actor, hops.main_thread);
    EXPECT_TRUE(hops.main_after);
}

TEST(GlibMainExecutorTest, WorkPostedFromOtherThreadsRunsOnTheMainThread) {
    GlibLoop glib;
    GlibMainExecutor main(glib.context());
    std::atomic<int> ran_elsewhere{0};
    int ran = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                main.post([&] {
                    if (!main.running_in_this_thread()) {
                        ++ran_elsewhere;
                    }
                    ++ran;
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    glib.wait_until(
        main, [&] { return ran == 400; }, "the 400 posts to run");
    EXPECT_EQ(ran_elsewhere.load(), 0);
}

// Marks the loop's thread as blocked in its poll, waiting for a source.
std::atomic<bool> g_polling{false};
gint marking_poll(GPollFD* fds, guint count, gint timeout) {
    if (timeout != 0) {
        g_polling.store(true);
    }
    return g_poll(fds, count, timeout);
}

// A loop with nothing to do sleeps in its poll: a post from another thread must end that poll by itself.
TEST(GlibMainExecutorTest, APostFromAnotherThreadWakesALoopAsleepInItsPoll) {
    GlibLoop glib;
    GlibMainExecutor main(glib.context());
    g_main_context_set_poll_func(glib.context(), marking_poll);
    g_polling.store(false);
    std::atomic<bool> ran{false};
    std::thread poster([&] {
        const auto limit = std::chrono::steady_clock::now() + tavit::testing::kWaitLimit;
        while (!g_polling.load() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::yield();
        }
        main.post([&] {
            ran = true;
            glib.quit();
        });
    });
    // Only the limit's source could end the run otherwise; the wake-up of its time-out would also run the
    // post, so the post counts only if it ran before the limit.
    struct Limit {
        GlibLoop* glib;
        bool reached = false;
    } state{&glib};
    GSource* limit = g_timeout_source_new_seconds(static_cast<guint>(tavit::testing::kWaitLimit.count()));
    g_source_set_callback(
        limit,
        [](gpointer data) -> gboolean {
            auto* state = static_cast<Limit*>(data);
            state->reached = true;
            state->glib->quit();
            return G_SOURCE_REMOVE;
        },
        &state, nullptr);
    g_source_attach(limit, glib.context());
    glib.run();
    poster.join();
    g_source_destroy(limit);
    g_source_unref(limit);
    tavit::testing::requireWaitEnded(ran.load() && !state.reached, "the post to wake the loop",
                                     tavit::testing::kWaitLimit);
    EXPECT_TRUE(g_polling.load());
}

// The host calls into the library synchronously on its main thread, between the loop's turns (no one
// owns the context then): that code is on the main executor (sequence checks pass, a call-and-wait runs
// at once instead of waiting for a turn that never comes). Another thread is not, and neither is the main
// thread while another thread iterates the context.
TEST(GlibMainExecutorTest, TheMainThreadBetweenTurnsIsOnTheExecutorAndNoOtherThreadIs) {
    GMainContext* context = g_main_context_new();
    {
        GlibMainExecutor main(context);
        ASSERT_FALSE(g_main_context_is_owner(context));
        ASSERT_TRUE(main.running_in_this_thread()) << "else the call-and-wait below waits for ever";
        bool ran = false;
        EXPECT_TRUE(call_and_wait(main, [&] { ran = true; }));
        EXPECT_TRUE(ran);

        bool elsewhere = true;
        std::thread([&] { elsewhere = main.running_in_this_thread(); }).join();
        EXPECT_FALSE(elsewhere);

        std::promise<bool> acquired;
        std::promise<void> checked;
        std::thread iterating([&] {
            acquired.set_value(g_main_context_acquire(context) != FALSE);
            checked.get_future().wait();
            g_main_context_release(context);
        });
        ASSERT_TRUE(acquired.get_future().get());
        EXPECT_FALSE(main.running_in_this_thread());
        checked.set_value();
        iterating.join();
        EXPECT_TRUE(main.running_in_this_thread());
    }
    g_main_context_unref(context);
}

}  // namespace
}  // namespace tavit::platform::async
