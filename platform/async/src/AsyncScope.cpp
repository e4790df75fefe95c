/*
 * Starts root coroutines on an executor, keeps those with a scope in that scope's list, and tears
 * the scope down. A started root is listed first and then posted; it leaves the list through
 * end_root when it ends, or through close, which destroys its frame while it is parked. The
 * scope's mutex guards the list, the joiners and the closed flag, while the pending count changes
 * outside it. Frames are destroyed, stops requested and joiners resumed only after that mutex is
 * released.
 */
#include "tavit/async/AsyncScope.h"

#include <algorithm>

namespace tavit::platform::async::detail {

// The mutex is taken just to notify: close scans and starts waiting under one lock, so the wake-up
// cannot fall between its scan and its wait.
void RootState::release() noexcept {
    // Only a closing scope waits for its tasks to park; the others are not woken for nothing.
    if (pending.fetch_sub(1) == 1 && scope && scope->closing.load()) {
        std::lock_guard lock(scope->mutex);
        scope->changed.notify_all();
    }
}

void end_root(RootState& root) noexcept {
    if (!root.scope) {
        return;
    }
    ScopeState& scope = *root.scope;
    std::vector<Suspended> joiners;
    {
        std::lock_guard lock(scope.mutex);
        scope.roots.erase(root.position);
        if (scope.roots.empty()) {
            joiners.swap(scope.joiners);
        }
        scope.changed.notify_all();
    }
    // Posting runs executor code, which could come back to this scope's mutex, so the joiners were
    // moved out first.
    for (const auto& joiner : joiners) {
        joiner.resume_later();
    }
}

namespace {

bool start(RootTask root, Executor& executor, std::shared_ptr<ScopeState> scope, std::stop_source stop,
           std::stop_token token, const std::source_location& where) {
    auto state = std::make_shared<RootState>();
    state->frame = root.handle;
    state->scope = std::move(scope);
    state->stop = std::move(stop);
    state->spawned_at = where;
    // Counts the start below from the moment the scope holds the task, so close() never sees it parked.
    state->pending = 1;
    auto& promise = root.handle.promise();
    promise.executor = &executor;
    promise.stop = std::move(token);
    promise.root = state.get();
    // Listing must precede the post: a pool thread could otherwise finish the task and have
    // end_root erase a position not yet set. A refused task never ran, so its frame is destroyed
    // here.
    if (state->scope && !state->scope->add(state)) {
        root.handle.destroy();
        return false;
    }
    executor.post(Resumption::adopting(root.handle, std::move(state)), where);
    return true;
}

}  // namespace

bool start_root(RootTask root, Executor& executor, std::shared_ptr<ScopeState> scope, std::stop_source stop,
                const std::source_location& where) {
    // Taken before the call because argument order is unspecified, and a moved-from stop_source
    // would yield an empty token.
    std::stop_token token = stop.get_token();
    return start(root, executor, std::move(scope), std::move(stop), std::move(token), where);
}

// A branch has no stop state of its own, so the scope's request on it does nothing; it sees a stop
// through the token passed in.
bool start_branch(RootTask branch, Executor& executor, RootState* parent, std::stop_token stop) {
    return start(branch, executor, parent != nullptr ? parent->scope : nullptr,
                 std::stop_source(std::nostopstate), std::move(stop),
                 parent != nullptr ? parent->spawned_at : std::source_location::current());
}

bool ScopeState::add(const std::shared_ptr<RootState>& root) {
    std::lock_guard lock(mutex);
    if (closed) {
        return false;
    }
    roots.push_front(root);
    root->position = roots.begin();
    return true;
}

// False means no task is left to wake the joiner, so the caller must go on without suspending.
bool ScopeState::add_joiner(Suspended joiner) {
    std::lock_guard lock(mutex);
    if (roots.empty()) {
        return false;
    }
    joiners.push_back(std::move(joiner));
    return true;
}

// The copies share their stop state with the roots, so a task may end meanwhile without
// invalidating them.
void ScopeState::request_stop() {
    std::vector<std::stop_source> stops;
    {
        std::lock_guard lock(mutex);
        for (const auto& root : roots) {
            stops.push_back(root->stop);
        }
    }
    // Outside the lock: stop callbacks run here and may post.
    for (auto& stop : stops) {
        stop.request_stop();
    }
}

// With two parked tasks and one running, the first pass destroys two frames, the second waits, and
// a later one returns once the third has ended or parked.
void ScopeState::close() {
    {
        std::lock_guard lock(mutex);
        closed = true;
        closing = true;
    }
    request_stop();
    for (;;) {
        std::vector<std::shared_ptr<RootState>> doomed;
        std::vector<Suspended> released;
        bool finished = false;
        {
            std::unique_lock lock(mutex);
            for (auto it = roots.begin(); it != roots.end();) {
                if ((*it)->mark_destroyed_if_parked()) {
                    doomed.push_back(std::move(*it));
                    it = roots.erase(it);
                } else {
                    ++it;
                }
            }
            // Closed, the scope takes no new task: once empty it stays so.
            finished = roots.empty();
            if (finished) {
                released.swap(joiners);
            } else if (doomed.empty()) {
                changed.wait(lock);  // until a task parks or ends
                continue;
            }
        }
        // Outside the lock: the frames' destructors may reach other scopes and executors.
        for (const auto& root : doomed) {
            root->frame.destroy();
        }
        for (const auto& joiner : released) {
            joiner.resume_later();
        }
        if (finished) {
            return;
        }
    }
}

// Unlike close, destroys nothing: true means no listed task has pending work, though parked ones
// may remain. The scope stays closed either way.
bool ScopeState::settle(const std::function<void()>& turn, std::chrono::steady_clock::time_point deadline) {
    {
        std::lock_guard lock(mutex);
        closed = true;
        closing = true;
    }
    request_stop();
    const auto settled = [this] {
        for (const auto& root : roots) {
            if (root->pending.load() != 0) {
                return false;
            }
        }
        return true;
    };
    for (;;) {
        {
            std::unique_lock lock(mutex);
            if (settled()) {
                return true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                return false;
            }
            // A short wait: the work the tasks wait for may need `turn` rather than time.
            changed.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(2)));
            if (settled()) {
                return true;
            }
        }
        // Run unlocked, since tasks ending inside it need the mutex.
        turn();
    }
}

void ScopeState::reopen() {
    std::lock_guard lock(mutex);
    if (!roots.empty()) {
        return;  // not closed yet
    }
    closed = false;
    closing = false;
}

std::size_t ScopeState::size() const {
    std::lock_guard lock(mutex);
    return roots.size();
}

bool ScopeState::is_closed() const {
    std::lock_guard lock(mutex);
    return closed;
}

}  // namespace tavit::platform::async::detail
