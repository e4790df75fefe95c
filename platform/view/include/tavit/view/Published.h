// A value that views follow: whoever subscribes hears the current value at once and every later one, in
// the order they were set. Main thread only, without a lock: subscribers are called synchronously during
// set(), on the setting thread.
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

    // Stores the value, then tells every live subscriber; equal values are told too.
    void set(T value) {
        value_ = std::move(value);
        // A copy: a subscriber may subscribe or cancel while it is called.
        const auto subscribers = subscribers_;
        for (const auto& weak : subscribers) {
            if (auto subscriber = weak.lock()) {
                subscriber->callback(value_);
            }
        }
        std::erase_if(subscribers_, [](const auto& weak) { return weak.expired(); });
    }

    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> callback) {
        auto subscriber = std::make_shared<Subscriber>(Subscriber{std::move(callback)});
        subscribers_.push_back(subscriber);
        subscriber->callback(value_);
        return Subscription(std::move(subscriber));
    }

  private:
    struct Subscriber {
        std::function<void(const T&)> callback;
    };

    T value_;
    std::vector<std::weak_ptr<Subscriber>> subscribers_;
};

}  // namespace tavit::platform::view
