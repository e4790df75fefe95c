#include "tavit/addin/oauth2/OAuth2Actor.h"

#include <algorithm>
#include <cstdio>

#include "tavit/log/Logger.h"

namespace tavit::addin::oauth2 {

namespace {

// A block another thread handed to the main thread failed while the actor let go of it: the others still
// run, and the failure is told.
void reportFailedOrphan() noexcept {
    try {
        platform::log::Logger("OAuth2Actor").error("A block handed back to the main thread failed.");
    } catch (...) {
        std::fputs("TavitAddin: a block handed back to the main thread failed and could not be logged.\n",
                   stderr);
    }
}

}  // namespace

OAuth2Actor::OAuth2Actor() : pool_("OAuth2Actor", 1), strand_(pool_, "OAuth2Actor") {}

OAuth2Actor::~OAuth2Actor() {
    shutdown();
}

platform::http::IoThread& OAuth2Actor::io() {
    std::lock_guard lock(ioMutex_);
    if (!io_) {
        io_ = std::make_unique<platform::http::IoThread>();
    }
    return *io_;
}

void OAuth2Actor::setMainExecutor(platform::async::Executor* main) {
    std::lock_guard lock(detachedMutex_);
    main_.store(main);
    detached_ = false;
}

void OAuth2Actor::attach(platform::async::Executor& main) {
    setMainExecutor(&main);
    dropOrphans();
    scope_.reopen();
}

bool OAuth2Actor::detach(const std::function<void()>& turnMain, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    const auto remaining = [deadline] { return std::max(Clock::duration::zero(), deadline - Clock::now()); };
    // The tasks end or wait, and the blocks queued on the actor before that have run: a task resumed by
    // one of them may start waiting again, hence the loop.
    bool inTime = false;
    while (scope_.settle(turnMain, remaining())) {
        auto drained = std::make_shared<std::atomic<bool>>(false);
        strand_.post([drained] { drained->store(true); });
        while (!drained->load() && Clock::now() < deadline) {
            turnMain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (drained->load() && scope_.settle(turnMain, Clock::duration::zero())) {
            inTime = true;
            break;
        }
        if (Clock::now() >= deadline) {
            break;
        }
    }
    {
        std::lock_guard lock(detachedMutex_);
        main_.store(nullptr);
        detached_ = true;
        detachedOn_ = std::this_thread::get_id();
    }
    // A block handed over before is awaited by its caller on the actor: it runs, or the close below would
    // wait for that caller for ever.
    while (callsInFlight_.load() > 0) {
        turnMain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The waiting tasks' frames go (their timers, transfers and one-shots with them); a task still running
    // is waited for, and can no longer wait on the main thread.
    scope_.close();
    // Blocks posted to the actor before now run while what they hold still lives.
    platform::async::call_and_wait(strand_, [] {});
    // What other threads handed to the main thread meanwhile (GTK objects let go of on the actor) runs
    // here, on it.
    std::vector<std::function<void()>> orphans;
    {
        std::lock_guard lock(detachedMutex_);
        orphans.swap(orphaned_);
    }
    for (std::function<void()>& block : orphans) {
        try {
            block();
        } catch (...) {
            reportFailedOrphan();
        }
    }
    return inTime;
}

void OAuth2Actor::dropOrphans() {
    std::vector<std::function<void()>> orphans;
    {
        std::lock_guard lock(detachedMutex_);
        orphans.swap(orphaned_);
    }
}

void OAuth2Actor::shutdown() {
    // Executors first: a task whose resumption is dropped is then parked, and closing the scope frees it.
    clock_.stop();
    strand_.close();
    pool_.close();
    scope_.close();
    std::lock_guard lock(ioMutex_);
    if (io_) {
        io_->shutdown();
    }
}

void callOnMainThread(OAuth2Actor& actor, const std::function<void()>& block) {
    platform::async::Executor* main = nullptr;
    {
        std::lock_guard lock(actor.detachedMutex_);
        if (actor.detached_) {
            return;
        }
        main = actor.main_.load();
        if (main != nullptr && !main->running_in_this_thread()) {
            ++actor.callsInFlight_;
        }
    }
    if (main == nullptr || main->running_in_this_thread()) {
        block();
        return;
    }
    struct InFlight {
        std::atomic<int>& count;
        ~InFlight() { --count; }
    } inFlight{actor.callsInFlight_};
    platform::async::call_and_wait(*main, block);
}

void postOnMainThread(OAuth2Actor& actor, std::function<void()> block) {
    platform::async::Executor* main = nullptr;
    {
        std::unique_lock lock(actor.detachedMutex_);
        if (actor.detached_) {
            if (std::this_thread::get_id() != actor.detachedOn_) {
                actor.orphaned_.push_back(std::move(block));
                return;
            }
            lock.unlock();
            block();  // on the main thread: at once, as without a main executor
            return;
        }
        main = actor.main_.load();
    }
    if (main == nullptr) {
        block();
        return;
    }
    main->post(std::move(block));
}

}  // namespace tavit::addin::oauth2
