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

// Producers fill nodes in place while the consumer gives the nodes it took back: every item still arrives
// once and in each producer's order, a node given back serves again as its consumer left it, and no more
// nodes are kept than the queue was told.
TEST(HandOffQueue, FilledNodesGivenBackServeAgainUpToTheMostKept) {
    constexpr int kProducers = 4;
    constexpr int kItemsEach = 20000;
    constexpr std::size_t kMostSpare = 64;
    struct Item {
        int producer = -1;
        int n = -1;
        // Set by the consumer as it gives the node back.
        bool reused = false;
    };
    HandOffQueue<Item> queue(kMostSpare);
    std::atomic<int> producing{kProducers};
    std::atomic<int> reused{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, &producing, &reused, p] {
            for (int n = 0; n < kItemsEach; ++n) {
                auto slot = queue.spare();
                if (slot->value.reused) {
                    ASSERT_EQ(slot->value.producer, -1);
                    ++reused;
                }
                slot->value.producer = p;
                slot->value.n = n;
                queue.push(std::move(slot));
            }
            --producing;
        });
    }
    std::vector<int> next(kProducers, 0);
    for (bool last = false; !last;) {
        last = producing.load() == 0;
        auto* const oldest = queue.takeList();
        std::size_t taken = 0;
        for (auto* node = oldest; node != nullptr; node = node->next) {
            ASSERT_EQ(node->value.n, next[node->value.producer]) << "producer " << node->value.producer;
            ++next[node->value.producer];
            ++taken;
        }
        std::size_t kept = 0;
        queue.giveBack(oldest, [&kept](Item& item) {
            item = Item{-1, -1, true};
            ++kept;
            return true;
        });
        EXPECT_LE(kept, taken);
    }
    for (auto& producer : producers) {
        producer.join();
    }
    EXPECT_EQ(next, std::vector<int>(kProducers, kItemsEach));
    EXPECT_GT(reused.load(), 0);
    // More nodes given back at once than are kept: that many serve again, then new ones are made.
    for (std::size_t i = 0; i < kMostSpare + 10; ++i) {
        queue.push(queue.spare());
    }
    queue.giveBack(queue.takeList(), [](Item& item) {
        item.reused = true;
        return true;
    });
    for (std::size_t i = 0; i < kMostSpare; ++i) {
        EXPECT_TRUE(queue.spare()->value.reused) << i;
    }
    EXPECT_FALSE(queue.spare()->value.reused);
}

TEST(HandOffQueue, FreesWhatIsLeftWhenDestroyed) {
    auto item = std::make_shared<int>(7);
    {
        HandOffQueue<std::shared_ptr<int>> queue(2);
        EXPECT_TRUE(queue.push(item));
        EXPECT_FALSE(queue.push(item));
        EXPECT_EQ(item.use_count(), 3);
        // And what was given back.
        queue.giveBack(queue.takeList(), [](const std::shared_ptr<int>&) { return true; });
        queue.push(item);
        EXPECT_EQ(item.use_count(), 4);
    }
    EXPECT_EQ(item.use_count(), 1);
}

}  // namespace
}  // namespace tavit::platform::log
