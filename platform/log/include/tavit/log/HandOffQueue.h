// A queue between threads that log and the one thread that writes their lines: a caller hands an item over
// with one compare-and-swap and never waits for the writer (a writer holding a lock while it is descheduled
// would otherwise stall every caller behind it); the writer takes everything handed over at once, oldest
// first.
//
// A producer may also fill a node in place (spare(), push(Slot)) and the consumer give the nodes it took
// back (takeList(), giveBack()): the next producers fill them again, so that memory a producer allocated
// is not freed by the consumer, and a value's own buffers (a string's capacity) serve again.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tavit::platform::log {

template <typename T>
class HandOffQueue {
  public:
    struct Node {
        T value;
        Node* next;
    };
    struct NodeDeleter {
        void operator()(Node* node) const { delete node; }
    };
    using Slot = std::unique_ptr<Node, NodeDeleter>;

    // Keeps at most `mostSpare` nodes given back.
    explicit HandOffQueue(std::size_t mostSpare = 0) : mostSpare_(mostSpare) {}
    ~HandOffQueue() {
        release(head_.exchange(nullptr));
        release(spare_.exchange(nullptr));
        release(producersSpare_);
    }
    HandOffQueue(const HandOffQueue&) = delete;
    HandOffQueue& operator=(const HandOffQueue&) = delete;

    // Any thread: a node to fill and push(): one given back (its value as giveBack()'s `keep` left it) when
    // there is one, else a new one with a value-initialised value. The producers take spares under a lock
    // of their own; the consumer never takes it, so a descheduled consumer holds up no producer.
    Slot spare() {
        Node* node = nullptr;
        {
            const std::lock_guard lock(spareMutex_);
            if (producersSpare_ == nullptr) {
                producersSpare_ = spare_.exchange(nullptr, std::memory_order_acquire);
            }
            node = producersSpare_;
            if (node != nullptr) {
                producersSpare_ = node->next;
            }
        }
        if (node == nullptr) {
            return Slot(new Node{T{}, nullptr});
        }
        spareCount_.fetch_sub(1, std::memory_order_relaxed);
        node->next = nullptr;
        return Slot(node);
    }

    // Any thread: hands the node over, as push(T) does.
    bool push(Slot slot) { return link(slot.release()); }

    // Any thread. Returns whether the queue was empty before. Sequentially consistent, like takeAll() and
    // empty(): a consumer that announces it is going idle and then looks at empty() sees every item whose
    // producer did not see the announcement.
    bool push(T value) { return link(new Node{std::move(value), nullptr}); }

    // The one consumer: appends everything handed over so far to `out`, oldest first.
    void takeAll(std::vector<T>& out) {
        Node* oldest = takeList();
        while (oldest != nullptr) {
            const Slot node(oldest);
            oldest = node->next;
            out.push_back(std::move(node->value));
        }
    }

    // The one consumer: everything handed over so far, oldest first, linked by `next`. The nodes are the
    // consumer's until it gives them back or frees them (Slot).
    Node* takeList() {
        Node* newest = head_.exchange(nullptr, std::memory_order_seq_cst);
        // The list runs newest first: turn it round.
        Node* oldest = nullptr;
        while (newest != nullptr) {
            Node* const next = newest->next;
            newest->next = oldest;
            oldest = newest;
            newest = next;
        }
        return oldest;
    }

    // The one consumer: makes the nodes of a list from takeList() spare, those whose value `keep(T&)`
    // accepts (it may reset the value) while fewer than the most kept are; frees the others.
    template <typename Keep>
    void giveBack(Node* oldest, Keep keep) {
        const std::size_t spare = spareCount_.load(std::memory_order_relaxed);
        std::size_t kept = 0;
        Node* first = nullptr;
        Node* last = nullptr;
        while (oldest != nullptr) {
            Slot node(oldest);
            oldest = oldest->next;
            if (spare + kept >= mostSpare_ || !keep(node->value)) {
                continue;  // freed
            }
            node->next = first;
            first = node.release();
            if (last == nullptr) {
                last = first;
            }
            ++kept;
        }
        if (first == nullptr) {
            return;
        }
        spareCount_.fetch_add(kept, std::memory_order_relaxed);
        Node* before = spare_.load(std::memory_order_relaxed);
        do {
            last->next = before;
        } while (!spare_.compare_exchange_weak(before, first, std::memory_order_release,
                                               std::memory_order_relaxed));
    }

    bool empty() const { return head_.load(std::memory_order_seq_cst) == nullptr; }

  private:
    bool link(Node* raw) {
        // The queue owns the node from here. Once it is in, the consumer may take and free it at any moment:
        // what the node was put in front of is read from `before`, never from the node.
        Node* before = head_.load(std::memory_order_relaxed);
        do {
            raw->next = before;
        } while (
            !head_.compare_exchange_weak(before, raw, std::memory_order_seq_cst, std::memory_order_relaxed));
        return before == nullptr;
    }

    static void release(Node* node) {
        while (node != nullptr) {
            const Slot owned(node);
            node = owned->next;
        }
    }

    std::atomic<Node*> head_{nullptr};
    const std::size_t mostSpare_;
    // Nodes given back by the consumer (it only adds to them, without a lock), and those the producers
    // took from there, under spareMutex_. spareCount_ counts both.
    std::atomic<Node*> spare_{nullptr};
    std::mutex spareMutex_;
    Node* producersSpare_ = nullptr;
    std::atomic<std::size_t> spareCount_{0};
};

}  // namespace tavit::platform::log
