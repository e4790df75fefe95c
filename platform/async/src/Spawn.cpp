/*
 * Keeps a process-wide table of coroutine frames, each with the executor it came from, so that
 * frames still suspended can be destroyed together. Frames are entered and removed by address
 * under one mutex.
 */
#include "tavit/async/Spawn.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace tavit::platform::async::detail {

namespace {

struct Roots {
    std::mutex mutex;
    std::unordered_map<void*, Executor*> origins;
};

Roots& roots() {
    static Roots instance;
    return instance;
}

}  // namespace

void register_root(std::coroutine_handle<> frame, Executor* origin) {
    auto& r = roots();
    std::lock_guard lock(r.mutex);
    r.origins.emplace(frame.address(), origin);
}

void unregister_root(std::coroutine_handle<> frame) {
    auto& r = roots();
    std::lock_guard lock(r.mutex);
    r.origins.erase(frame.address());
}

void destroy_suspended_roots(Executor* origin) {
    std::vector<void*> doomed;
    {
        auto& r = roots();
        std::lock_guard lock(r.mutex);
        for (auto it = r.origins.begin(); it != r.origins.end();) {
            if (origin == nullptr || it->second == origin) {
                doomed.push_back(it->first);
                it = r.origins.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Destroyed only after the lock is released: a frame's destructors may reach unregister_root,
    // which locks the same non-recursive mutex. Every frame here must be suspended.
    for (void* address : doomed) {
        std::coroutine_handle<>::from_address(address).destroy();
    }
}

}  // namespace tavit::platform::async::detail
