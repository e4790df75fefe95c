#include "tavit/addin/oauth2/OAuth2Actor.h"

namespace tavit::addin::oauth2 {

OAuth2Actor& OAuth2Actor::shared() {
    // Its thread is joined when the process's (or the unloaded library's) statics go away.
    static OAuth2Actor instance;
    return instance;
}

OAuth2Actor::OAuth2Actor() : pool_("OAuth2Actor", 1), strand_(pool_, "OAuth2Actor") {}

platform::http::IoThread& OAuth2Actor::io() {
    std::lock_guard lock(ioMutex_);
    if (!io_) {
        io_ = std::make_unique<platform::http::IoThread>();
    }
    return *io_;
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

void callOnMainThread(const std::function<void()>& block) {
    platform::async::Executor* main = OAuth2Actor::shared().mainExecutor();
    if (main == nullptr || main->running_in_this_thread()) {
        block();
        return;
    }
    platform::async::call_and_wait(*main, block);
}

void postOnMainThread(std::function<void()> block) {
    platform::async::Executor* main = OAuth2Actor::shared().mainExecutor();
    if (main == nullptr) {
        block();
        return;
    }
    main->post(std::move(block));
}

}  // namespace tavit::addin::oauth2
