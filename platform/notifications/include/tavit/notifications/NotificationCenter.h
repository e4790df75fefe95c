// A notification center: code posts a named notification with a sender object and user info, and every
// observer registered for that name (and that sender, when it asked for one) is called.
//
// Delivery is synchronous, on the posting thread, in registration order. Observers added while a post is
// delivering are not called for it; observers removed while it is delivering are not called afterwards
// (removing yourself or another observer from inside a block is safe). Removal does not wait for a block
// that is running on another thread at that moment, so blocks should hold their owners weakly.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavit::platform::notifications {

using UserInfo = std::map<std::string, std::any, std::less<>>;

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by identity only
    UserInfo user_info;

    // The user-info value under `key` when it holds a T; null otherwise.
    template <typename T>
    const T* info(std::string_view key) const {
        auto it = user_info.find(key);
        return it == user_info.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

class NotificationCenter;

// Keeps an observer registered; destroying or resetting the token removes it. Outliving the center is
// harmless.
class ObserverToken {
  public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&&) noexcept = default;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken() { reset(); }

    void reset();
    bool active() const;

  private:
    friend class NotificationCenter;
    struct Shared;
    struct Entry;
    ObserverToken(std::weak_ptr<Shared> center, std::shared_ptr<Entry> entry)
        : center_(std::move(center)), entry_(std::move(entry)) {}

    std::weak_ptr<Shared> center_;
    std::shared_ptr<Entry> entry_;
};

class NotificationCenter {
  public:
    using Block = std::function<void(const Notification&)>;

    NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;
    ~NotificationCenter();

    // The process's default center.
    static NotificationCenter& default_center();

    // Calls `block` for every notification named `name` whose object is `sender` (any object when
    // `sender` is null).
    [[nodiscard]] ObserverToken add_observer(std::string name, const void* sender, Block block);

    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, UserInfo user_info = {});

  private:
    std::shared_ptr<ObserverToken::Shared> shared_;
};

}  // namespace tavit::platform::notifications
