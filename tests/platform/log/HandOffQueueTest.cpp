#include "tavit/log/HandOffQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace tavit::platform::log {
namespace {

// Producers hand items over while the consumer keeps taking them: every item arrives once, each producer's
// in the order it handed them over, and push() says "was empty" exactly when the consumer had taken
// everything before it.
TEST(HandOffQueue, DeliversEveryItemOnceInEachProducersOrderWhileTheConsumerTakes) {
    constexpr int kProducers = 4;
    constexpr int kItemsEach = 20000;
    HandOffQueue<std::pair<int, int>> queue;
    std::atomic<int> producing{kProducers};
    std::atomic<int> emptyPushes{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, &producing, &emptyPushes, p] {
            for (int n = 0; n < kItemsEach; ++n) {
                emptyPushes += queue.push({p, n}) ? 1 : 0;
            }
            --producing;
        });
    }
    std::vector<int> next(kProducers, 0);
    int takes = 0;
    int nonEmptyTakes = 0;
    std::vector<std::pair<int, int>> batch;
    for (bool last = false; !last;) {
        last = producing.load() == 0;
        batch.clear();
        queue.takeAll(batch);
        ++takes;
        nonEmptyTakes += batch.empty() ? 0 : 1;
        for (const auto& [p, n] : batch) {
            ASSERT_EQ(n, next[p]) << "producer " << p;
            ++next[p];
        }
    }
    for (auto& producer : producers) {
        producer.join();
    }
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(next, std::vector<int>(kProducers, kItemsEach));
    // Each non-empty batch began with one push onto an empty queue.
    EXPECT_EQ(emptyPushes.load(), nonEmptyTakes);
    EXPECT_GT(takes, 1);
}

TEST(HandOffQueue, FreesWhatIsLeftWhenDestroyed) {
    auto item = std::make_shared<int>(7);
    {
        HandOffQueue<std::shared_ptr<int>> queue;
        EXPECT_TRUE(queue.push(item));
        EXPECT_FALSE(queue.push(item));
        EXPECT_EQ(item.use_count(), 3);
    }
    EXPECT_EQ(item.use_count(), 1);
}

}  // namespace
}  // namespace tavit::platform::log
