/*
 * Checks that a NotificationCenter delivers posts to matching observers, synchronously and on the
 * posting thread, and that observers can come and go at any moment. Each registration lives as
 * long as its ObserverToken, so the tests control removal through the scope or reset of a token.
 * The later tests change registrations during a delivery, after the center is gone, and from
 * several threads at once.
 */
#include "tavit/notifications/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavit::platform::notifications {
namespace {

struct SenderCase {
    const char* label;
    bool filter_on_service;  // observer registered for the service only (else for any sender)
    int posted_by;           // 0: the service, 1: another object, 2: no object
    bool delivered;
};

TEST(NotificationCenterTest, SenderFilterTable) {
    int service = 0, other = 0;
    const SenderCase cases[] = {
        {"filtered, from the service", true, 0, true}, {"filtered, from another sender", true, 1, false},
        {"filtered, without object", true, 2, false},  {"any sender, from the service", false, 0, true},
        {"any sender, from another", false, 1, true},  {"any sender, without object", false, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh center for each case keeps observers and counts from leaking into the next one.
        NotificationCenter center;
        int calls = 0;
        auto token = center.add_observer("featureFlagsDidChange", c.filter_on_service ? &service : nullptr,
                                         [&](const Notification&) { ++calls; });
        // posted_by is the index into this array, so its order must match the numbers explained in
        // SenderCase.
        const void* objects[] = {&service, &other, nullptr};
        center.post("featureFlagsDidChange", objects[c.posted_by]);
        center.post("authorizationDeleted", objects[c.posted_by]);  // another name never matches
        EXPECT_EQ(calls, c.delivered ? 1 : 0);
    }
}

struct AuthorizedUser {
    std::string id;
};

TEST(NotificationCenterTest, DeliversOnThePostingThreadWithObjectAndUserInfo) {
    NotificationCenter center;
    int client = 0;
    std::optional<std::thread::id> delivered_on;
    std::string user_id;
    const void* seen_object = nullptr;
    // The token must stay in a variable until after the post; a discarded one would end the
    // registration at once.
    auto token = center.add_observer("authorizationSucceeded", nullptr, [&](const Notification& n) {
        delivered_on = std::this_thread::get_id();
        seen_object = n.object;
        if (const auto* user = n.info<AuthorizedUser>("authorizedUser")) {
            user_id = user->id;
        }
        EXPECT_EQ(n.info<int>("authorizedUser"), nullptr);  // wrong type reads as absent
        EXPECT_EQ(n.info<AuthorizedUser>("missing"), nullptr);
    });
    std::thread poster([&] {
        center.post("authorizationSucceeded", &client, {{"authorizedUser", AuthorizedUser{"u-1"}}});
        // This runs right after post on the same thread, so it holds only if the callback has
        // already finished there and was not queued for later.
        EXPECT_EQ(delivered_on, std::this_thread::get_id());
    });
    poster.join();
    EXPECT_EQ(user_id, "u-1");
    EXPECT_EQ(seen_object, &client);
}

TEST(NotificationCenterTest, RemovalAndAdditionDuringDeliveryAreSafe) {
    NotificationCenter center;
    std::vector<std::string> log;
    // The tokens are declared ahead of the callbacks so that the first callback can capture them
    // by reference, reset two of them and fill the last.
    ObserverToken first, second, third, late;
    first = center.add_observer("changed", nullptr, [&](const Notification&) {
        log.push_back("first");
        second.reset();  // removes another observer mid-delivery
        first.reset();   // and itself
        late = center.add_observer("changed", nullptr, [&](const Notification&) { log.push_back("late"); });
    });
    second = center.add_observer("changed", nullptr, [&](const Notification&) { log.push_back("second"); });
    third = center.add_observer("changed", nullptr, [&](const Notification&) { log.push_back("third"); });

    center.post("changed");
    // The second observer is removed before its turn and is skipped, the third still gets its
    // turn, and the one added during the delivery has to wait for the next post.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
    log.clear();
    center.post("changed");
    EXPECT_EQ(log, (std::vector<std::string>{"third", "late"}));
}

TEST(NotificationCenterTest, TokensRemoveTheirObserverAndMayOutliveTheCenter) {
    ObserverToken survivor;
    int calls = 0;
    {
        NotificationCenter center;
        {
            auto token = center.add_observer("n", nullptr, [&](const Notification&) { ++calls; });
            EXPECT_TRUE(token.active());
            center.post("n");
        }
        // The inner scope has ended and taken the token with it, so this post reaches nobody and
        // the count stays at 1.
        center.post("n");
        EXPECT_EQ(calls, 1);

        // The token is declared outside this scope, so it is still held when the center is
        // destroyed.
        survivor = center.add_observer("n", nullptr, [&](const Notification&) { ++calls; });
    }
    EXPECT_FALSE(survivor.active());
    survivor.reset();  // no center any more: nothing to do, no crash
}

TEST(NotificationCenterTest, ConcurrentPostsAndRegistrationsStayConsistent) {
    NotificationCenter center;
    // The count is atomic because the callback may run on four posting threads at the same time.
    std::atomic<int> delivered{0};
    auto steady = center.add_observer("tick", nullptr, [&](const Notification&) { ++delivered; });
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            // The token dies at the end of each pass, so the loop keeps adding and removing an
            // observer while posts are being delivered.
            auto temporary = center.add_observer("tick", nullptr, [](const Notification&) {});
        }
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                center.post("tick");
            }
        });
    }
    for (auto& p : posters) {
        p.join();
    }
    // The churn is stopped only after the posters have finished, so registrations keep changing
    // throughout their posts. The steady observer was there before the first one, so it must see 4
    // * 500 = 2000 deliveries.
    stop = true;
    churn.join();
    EXPECT_EQ(delivered.load(), 4 * 500);
}

}  // namespace
}  // namespace tavit::platform::notifications
