// A value that views follow: whoever subscribes hears the current value at once and every later one, in
// the order they were set; whoever subscribes to the will-set notice hears each new value before it is
// stored (as a view that redraws later must be told before the model changes under it). Main thread only,
// without a lock: subscribers are called synchronously during set(), on the setting thread.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tavit::platform::view {

// Keeps a subscription alive; dropping or cancelling it ends the subscription, also from inside a call.
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<void> token) : token_(std::move(token)) {}
    void cancel() { token_.reset(); }
    explicit operator bool() const { return token_ != nullptr; }

  private:
    std::shared_ptr<void> token_;
};

template <typename T>
class Published {
  public:
    explicit Published(T value) : value_(std::move(value)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }

    // Tells every will-set subscriber the new value (get() still gives the old one), stores it, then tells
    // every subscriber; equal values are told too.
    void set(T value) {
        tell(true, value);
        value_ = std::move(value);
        tell(false, value_);
    }

    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> callback) {
        auto subscriber = std::make_shared<Subscriber>(Subscriber{std::move(callback), false});
        subscribers_.push_back(subscriber);
        subscriber->callback(value_);
        return Subscription(std::move(subscriber));
    }

    // Heard before every later set(), with the value about to be stored; nothing at once.
    [[nodiscard]] Subscription subscribe_will_set(std::function<void(const T& new_value)> callback) {
        auto subscriber = std::make_shared<Subscriber>(Subscriber{std::move(callback), true});
        subscribers_.push_back(subscriber);
        return Subscription(std::move(subscriber));
    }

  private:
    struct Subscriber {
        std::function<void(const T&)> callback;
        bool before_set = false;
    };

    void tell(bool before_set, const T& value) {
        // A copy: a subscriber may subscribe or cancel while it is called.
        const auto subscribers = subscribers_;
        for (const auto& weak : subscribers) {
            if (auto subscriber = weak.lock(); subscriber && subscriber->before_set == before_set) {
                subscriber->callback(value);
            }
        }
        std::erase_if(subscribers_, [](const auto& weak) { return weak.expired(); });
    }

    T value_;
    std::vector<std::weak_ptr<Subscriber>> subscribers_;
};

}  // namespace tavit::platform::view
