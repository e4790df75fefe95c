/*
 * Keeps observers in a list that the center owns and tokens reach weakly. post() copies the
 * matching entries under the mutex, then calls them with it released. List, token and copy share
 * each entry, so clearing its active flag stops delivery even from a copy already taken.
 */
#include "tavit/notifications/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace tavit::platform::notifications {

struct ObserverToken::Entry {
    std::string name;
    const void* sender = nullptr;
    NotificationCenter::Block block;
    // Atomic because post() and the token read it without the mutex.
    std::atomic<bool> active{true};
};

struct ObserverToken::Shared {
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;  // registration order

    void remove(const std::shared_ptr<Entry>& entry) {
        // Erasing alone would not reach a post already working through its copy; the flag does.
        entry->active = false;
        std::lock_guard lock(mutex);
        std::erase(entries, entry);
    }
};

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        // The old registration ends first; overwriting entry_ would leave it in the list with no
        // token to remove it.
        reset();
        center_ = std::move(other.center_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void ObserverToken::reset() {
    if (!entry_) {
        return;
    }
    if (auto center = center_.lock()) {
        center->remove(entry_);
    } else {
        entry_->active = false;
    }
    entry_.reset();
    center_.reset();
}

bool ObserverToken::active() const {
    return entry_ && entry_->active;
}

NotificationCenter::NotificationCenter() : shared_(std::make_shared<ObserverToken::Shared>()) {}

// Tokens can keep entries alive after the center, so they are marked here and active() then
// returns false.
NotificationCenter::~NotificationCenter() {
    std::lock_guard lock(shared_->mutex);
    for (auto& entry : shared_->entries) {
        entry->active = false;
    }
}

NotificationCenter& NotificationCenter::default_center() {
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::add_observer(std::string name, const void* sender, Block block) {
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = std::move(name);
    entry->sender = sender;
    entry->block = std::move(block);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->entries.push_back(entry);
    }
    return ObserverToken(shared_, std::move(entry));
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<ObserverToken::Entry>> matching;
    {
        std::lock_guard lock(shared_->mutex);
        for (const auto& entry : shared_->entries) {
            if (entry->name == notification.name &&
                (entry->sender == nullptr || entry->sender == notification.object)) {
                // Sharing ownership keeps the block alive while it runs, even if it removes its
                // own observer.
                matching.push_back(entry);
            }
        }
    }
    // Blocks run without the lock, so they may post, add and remove observers.
    for (const auto& entry : matching) {
        // Checked just before each call: if the first block resets the second observer's token,
        // the second is in the copy but is skipped.
        if (entry->active) {
            entry->block(notification);
        }
    }
}

void NotificationCenter::post(std::string name, const void* object, UserInfo user_info) {
    post(Notification{std::move(name), object, std::move(user_info)});
}

}  // namespace tavit::platform::notifications
