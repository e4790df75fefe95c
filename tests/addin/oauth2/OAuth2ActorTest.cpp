#include "tavit/addin/oauth2/OAuth2Actor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tavit/async/ManualMainLoop.h"

namespace tavit::addin::oauth2 {
namespace {

TEST(OAuth2ActorTest, ThreadsThatReachTheSharedActorAtOnceGetTheSameOne) {
    std::atomic<int> ready = 0;
    OAuth2Actor* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        threads.emplace_back([&ready, &slot] {
            ++ready;
            while (ready.load() < 4) {
            }
            slot = &OAuth2Actor::shared();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (OAuth2Actor* actor : seen) {
        EXPECT_EQ(actor, seen[0]);
    }
}

TEST(OAuth2ActorTest, CallOnMainThreadRunsInlineOnTheMainThreadAndWaitsForItElsewhere) {
    platform::async::ManualMainLoop loop;
    OAuth2Actor::shared().setMainExecutor(&loop);

    // The loop's thread counts as the main thread while it runs the loop's work.
    bool inline_ran = false;
    loop.post([&inline_ran] {
        callOnMainThread([&inline_ran] { inline_ran = true; });
        EXPECT_TRUE(inline_ran);
    });
    loop.run_until_idle();
    EXPECT_TRUE(inline_ran);

    std::atomic<bool> returned = false;
    std::thread::id ranOn;
    std::thread worker([&] {
        callOnMainThread([&ranOn] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    EXPECT_TRUE(loop.run_until([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    OAuth2Actor::shared().setMainExecutor(nullptr);
}

}  // namespace
}  // namespace tavit::addin::oauth2
