/*
 * Checks that callOnMainThread runs its function directly when the caller is already on the main
 * thread, and otherwise hands it to the main loop and blocks the caller until it has run.
 */
#include "tavit/addin/oauth2/OAuth2Actor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tavit/async/ManualMainLoop.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::oauth2 {
namespace {

TEST(OAuth2ActorTest, CallOnMainThreadRunsInlineOnTheMainThreadAndWaitsForItElsewhere) {
    platform::async::ManualMainLoop loop;
    OAuth2Actor actor;
    actor.setMainExecutor(&loop);

    // The loop's thread counts as the main thread while it runs the loop's work.
    bool inline_ran = false;
    loop.post([&actor, &inline_ran] {
        callOnMainThread(actor, [&inline_ran] { inline_ran = true; });
        EXPECT_TRUE(inline_ran);
    });
    loop.run_until_idle();
    EXPECT_TRUE(inline_ran);

    std::atomic<bool> returned = false;
    std::thread::id ranOn;
    std::thread worker([&] {
        callOnMainThread(actor, [&ranOn] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    // The worker stays blocked until the loop runs its function on this thread, so joining it
    // before this wait would deadlock.
    tavit::testing::waitUntil(loop, [&] { return returned.load(); });
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    actor.setMainExecutor(nullptr);
}

}  // namespace
}  // namespace tavit::addin::oauth2
