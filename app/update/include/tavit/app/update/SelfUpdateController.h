// The app's self-update controller: it reads the appcast feed (the delegate's feed when it names one, the
// configured one otherwise), keeps the items of the default channel and of the delegate's channels that
// this system can run, and picks the newest build above the running one. Each check is one update cycle
// whose outcome goes to the delegate. Main thread only; one cycle at a time: a check asked for while one
// runs is not started again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tavit/common/appcast/SUAppcastItem.h"
#include "tavit/app/update/AppUpdaterDelegate.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/http/Session.h"
#include "tavit/log/Logger.h"

namespace tavit::app::update {

class SelfUpdateController : public std::enable_shared_from_this<SelfUpdateController> {
  public:
    struct Options {
        // The feed the app is configured with.
        std::string configuredFeedUrl;
        // The running app's build version, which an update must exceed.
        std::string hostVersion;
        const platform::http::Session* session = nullptr;
        platform::async::Executor* main = nullptr;
        platform::async::AsyncScope* scope = nullptr;
        std::function<std::chrono::system_clock::time_point()> now = [] {
            return std::chrono::system_clock::now();
        };
    };

    // The outcome of one cycle.
    struct CycleResult {
        std::optional<common::appcast::SUAppcastItem> update;
        std::optional<std::string> error;
    };

    static std::shared_ptr<SelfUpdateController> make(
        std::shared_ptr<AppUpdaterDelegate> delegate, Options options,
        platform::log::Logger log = platform::log::Logger("AppUpdater"));

    // Starts the updater; later calls change nothing.
    void startUpdater();
    bool isStarted() const { return started_; }
    // The menu's action: starts the updater and runs a user-initiated check in a task of its own.
    void checkForUpdates();
    // One update cycle of the kind; none when another cycle runs (nothing is started then).
    platform::async::Task<std::optional<CycleResult>> runUpdateCycle(UpdateCheck check);

    bool isCycleRunning() const { return cycleRunning_; }
    const std::shared_ptr<AppUpdaterDelegate>& delegate() const { return delegate_; }

    struct ConstructionKey {
      private:
        friend class SelfUpdateController;
        ConstructionKey() = default;
    };
    SelfUpdateController(ConstructionKey, std::shared_ptr<AppUpdaterDelegate> delegate, Options options,
                         platform::log::Logger log);

  private:
    static platform::async::Task<void> userInitiatedCheck(std::weak_ptr<SelfUpdateController> controller);
    // The newest item this build may update to, or none; throws what reading the feed throws.
    std::optional<common::appcast::SUAppcastItem> chooseUpdate(std::string_view feed,
                                                              const std::string& feedUrl) const;

    std::shared_ptr<AppUpdaterDelegate> delegate_;
    Options options_;
    platform::log::Logger log_;
    bool started_ = false;
    bool cycleRunning_ = false;
};

}  // namespace tavit::app::update
