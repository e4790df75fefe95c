#include "tavit/async/Runtime.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tavit/async/Gate.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/SleepFor.h"
#include "tavit/async/Spawn.h"
#include "tavit/async/Strand.h"
#include "tavit/async/VirtualClock.h"

namespace tavit::platform::async {
namespace {

using namespace std::chrono_literals;

// Counts destructions, to see that shutdown frees frames that can no longer run.
struct Tracked {
    explicit Tracked(std::atomic<int>* destroyed) : destroyed(destroyed) {}
    Tracked(const Tracked&) = delete;
    ~Tracked() { ++*destroyed; }
    std::atomic<int>* destroyed;
};

Task<void> wait_forever(Gate* gate, std::atomic<int>* destroyed) {
    Tracked tracked(destroyed);
    co_await gate->wait();
}

Task<void> sleep_on_actor(Strand* strand, Clock* clock, std::atomic<int>* destroyed) {
    co_await switch_to(*strand);
    Tracked tracked(destroyed);
    co_await sleep_for(*clock, 1h);
}

TEST(RuntimeTest, ShutdownJoinsThreadsDropsTimersAndFreesSuspendedTasks) {
    ManualMainLoop main;
    std::atomic<int> destroyed{0};
    Gate never;
    VirtualClock clock;
    {
        RuntimeOptions options;
        options.clock = &clock;
        Runtime runtime(main, options);
        Strand actor(runtime.utility());
        spawn(main, wait_forever(&never, &destroyed));
        auto sleeper = spawn(runtime.utility(), sleep_on_actor(&actor, &runtime.clock(), &destroyed));
        main.run_until_idle();
        ASSERT_TRUE(main.run_until([&] { return never.waiting() == 1; }));
        ASSERT_TRUE(main.run_until([&] { return clock.pending() == 1; }));

        runtime.shutdown();
        EXPECT_EQ(destroyed.load(), 2);
        EXPECT_FALSE(sleeper.done());
        EXPECT_EQ(clock.pending(), 0u) << "the sleeper's timer went with its frame";

        bool ran = false;
        main.post([&] { ran = true; });
        runtime.utility().post([&] { ran = true; });
        main.run_until_idle();
        EXPECT_FALSE(ran) << "posts after shutdown are dropped";
        runtime.shutdown();  // idempotent
    }
}

}  // namespace
}  // namespace tavit::platform::async
