// A queue between threads that log and the one thread that writes their lines: a caller hands an item over
// with one compare-and-swap and never waits for the writer (a writer holding a lock while it is descheduled
// would otherwise stall every caller behind it); the writer takes everything handed over at once, oldest
// first.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace tavit::platform::log {

template <typename T>
class HandOffQueue {
  public:
    HandOffQueue() = default;
    ~HandOffQueue() { release(head_.exchange(nullptr)); }
    HandOffQueue(const HandOffQueue&) = delete;
    HandOffQueue& operator=(const HandOffQueue&) = delete;

    // Any thread. Returns whether the queue was empty before. Sequentially consistent, like takeAll() and
    // empty(): a consumer that announces it is going idle and then looks at empty() sees every item whose
    // producer did not see the announcement.
    bool push(T value) {
        // The queue owns the node from here. Once it is in, the consumer may take and free it at any moment:
        // what the node was put in front of is read from `before`, never from the node.
        Node* const raw = std::make_unique<Node>(Node{std::move(value), nullptr}).release();
        Node* before = head_.load(std::memory_order_relaxed);
        do {
            raw->next = before;
        } while (
            !head_.compare_exchange_weak(before, raw, std::memory_order_seq_cst, std::memory_order_relaxed));
        return before == nullptr;
    }

    // The one consumer: appends everything handed over so far to `out`, oldest first.
    void takeAll(std::vector<T>& out) {
        Node* newest = head_.exchange(nullptr, std::memory_order_seq_cst);
        // The list runs newest first: turn it round.
        Node* oldest = nullptr;
        while (newest != nullptr) {
            Node* const next = newest->next;
            newest->next = oldest;
            oldest = newest;
            newest = next;
        }
        while (oldest != nullptr) {
            std::unique_ptr<Node> node(oldest);
            oldest = node->next;
            out.push_back(std::move(node->value));
        }
    }

    bool empty() const { return head_.load(std::memory_order_seq_cst) == nullptr; }

  private:
    struct Node {
        T value;
        Node* next;
    };

    static void release(Node* node) {
        while (node != nullptr) {
            std::unique_ptr<Node> owned(node);
            node = owned->next;
        }
    }

    std::atomic<Node*> head_{nullptr};
};

}  // namespace tavit::platform::log
