/*
 * Polls until PowerPoint is no longer running and then runs a restart callback. The polling loop
 * and a requested close compete for that callback: whichever sets done_ first takes restart_, so
 * it runs at most once. A plain stop() before either of them also settles the matter, and then the
 * callback never runs.
 */
#include "tavit/app/flows/PowerPointWatch.h"

#include <utility>

#include "tavit/async/SleepFor.h"

namespace tavit::app::flows {

PowerPointWatch::PowerPointWatch(ConstructionKey, Environment environment,
                                 std::function<platform::async::Task<void>()> restart)
    : environment_(std::move(environment)), restart_(std::move(restart)) {}

std::shared_ptr<PowerPointWatch> PowerPointWatch::start(
    Environment environment, std::function<platform::async::Task<void>()> restart) {
    auto watch =
        std::make_shared<PowerPointWatch>(ConstructionKey{}, std::move(environment), std::move(restart));
    // The environment was moved into the watch above, so the scope and executor have to be read
    // from there.
    const Environment& on = watch->environment_;
    watch->looks_ = on.scope.spawn(on.main, look(watch));
    return watch;
}

bool PowerPointWatch::stop() {
    if (done_)
        return false;
    done_ = true;
    if (looks_)
        looks_->cancel();
    looks_.reset();
    return true;
}

platform::async::Task<void> PowerPointWatch::look(std::shared_ptr<PowerPointWatch> watch) {
    while (!watch->done_) {
        // Sleeping first puts the first check one interval after start(). done_ is read again
        // afterwards because stop() may have run during the sleep.
        co_await platform::async::sleep_for(watch->environment_.clock, kInterval);
        if (watch->done_)
            co_return;
        if (watch->environment_.isPowerPointRunning())
            continue;
        // This look ends here and drops what the restart captured; the run goes on as a task of its own.
        watch->done_ = true;
        watch->looks_.reset();
        const std::function<platform::async::Task<void>()> restart = std::move(watch->restart_);
        watch->restart_ = nullptr;
        if (restart)
            watch->environment_.scope.spawn(watch->environment_.main, restart());
        co_return;
    }
}

platform::async::Task<void> PowerPointWatch::closePowerPoint(std::shared_ptr<PowerPointWatch> watch) {
    const bool closed = co_await watch->environment_.closePowerPoint(false, kCloseTimeoutMs);
    // While the request waited, a look may have seen PowerPoint go and restarted already.
    if (!closed || !watch->stop())
        co_return;
    // Held in a local so that the callable outlives the run awaited below.
    const std::function<platform::async::Task<void>()> restart = std::move(watch->restart_);
    watch->restart_ = nullptr;
    if (restart)
        co_await restart();
}

}  // namespace tavit::app::flows
