#include "tavit/addin/updates/AddinUpdater.h"

namespace tavit::addin::updates {

AddinUpdater::AddinUpdater(Configuration configuration, platform::log::Logger log)
    : log_(std::move(log)), configuration_(std::move(configuration)) {}

platform::async::Task<void> AddinUpdater::checkForUpdates() {
    ++checksStarted_;
    log_.debug([&] { return "Updater: Checking " + configuration_.appcastURL + " for updates."; });
    co_return;
}

platform::async::Task<void> AddinUpdater::runScheduledChecks(std::shared_ptr<AddinUpdater> updater,
                                                             Sleep sleep, std::function<void()> afterCheck) {
    for (;;) {
        co_await updater->checkForUpdates();
        if (afterCheck)
            afterCheck();
        co_await sleep(kDefaultScheduledCheckInterval);
    }
}

}  // namespace tavit::addin::updates
