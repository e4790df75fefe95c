// The app's self-update controller: it reads the appcast feed (the delegate's feed when it names one, the
// configured one otherwise), keeps the items of the default channel and of the delegate's channels that
// this system can run, and picks the newest build above the running one. Each check is one update cycle
// whose outcome goes to the delegate. Main thread only; one cycle at a time: a check asked for while one
// runs is not started again.
//
// Started, it runs scheduled background checks when the settings allow them (the user is asked once,
// when there is a window to ask in) at the settings' interval after the last check (never sooner than
// the interval after a check of this run, whatever the settings say). A found update is offered in the
// user interface, unless a background check finds the version the user skipped; the user's "Install"
// downloads, verifies and installs it, starts the new app and ends this one. Without a user interface a
// cycle only reports what it found.
#pragma once

#include <chrono>
#include <functional>
#include <gsl/pointers>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/app/update/AppUpdateInstaller.h"
#include "tavit/app/update/AppUpdaterDelegate.h"
#include "tavit/app/update/UpdaterSettings.h"
#include "tavit/app/update/UpdaterUserInterface.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/common/appcast/SUAppcastItem.h"
#include "tavit/functional/RequiredFunction.h"
#include "tavit/http/Session.h"
#include "tavit/log/Logger.h"

namespace tavit::app::update {

class SelfUpdateController : public std::enable_shared_from_this<SelfUpdateController> {
  public:
    static constexpr const char* kLogLabel = "AppUpdater";

    // What every updater needs: leaving a part out does not compile, and an empty function is refused.
    struct Required {
        // The feed the app is configured with.
        std::string configuredFeedUrl;
        // The running app's build version, which an update must exceed.
        std::string hostVersion;
        // The session the feed and the release notes are read over.
        const platform::http::Session& session;
        // Where the checks run and the scope that owns them.
        platform::async::Executor& main;
        platform::async::AsyncScope& scope;
        // The wall clock: the feed's phased rollouts and the time of the last check.
        platform::RequiredFunction<std::chrono::system_clock::time_point()> now;
    };

    // The scheduled checks: the settings that hold their permission, interval, last check and skipped
    // version, and the clock their waits run on.
    struct ScheduledChecks {
        UpdaterSettings settings;
        platform::async::Clock& clock;
    };

    // Installing a found update: the installer, the arguments the new app is started with, and how this
    // app then ends.
    struct Installation {
        gsl::not_null<std::shared_ptr<const AppUpdateInstaller>> installer;
        std::vector<std::string> relaunchArguments;
        platform::RequiredFunction<void()> terminate;
    };

    // What a process may leave out; what each absence means is said beside it.
    struct Optional {
        // None: checks only when asked, and no version is ever skipped.
        std::optional<ScheduledChecks> scheduledChecks;
        // None: the user's "Install" fails with "This app cannot install updates.".
        std::optional<Installation> installation;
        // None: found updates are only reported.
        std::shared_ptr<UpdaterUserInterface> ui;
        // The running app's name and display version, for the update window.
        std::string appName = "Tavit";
        std::string hostDisplayVersion;
    };

    // The outcome of one cycle.
    struct CycleResult {
        std::optional<common::appcast::SUAppcastItem> update;
        std::optional<std::string> error;
    };

    static std::shared_ptr<SelfUpdateController> make(
        std::shared_ptr<AppUpdaterDelegate> delegate, Required required, Optional optional,
        platform::log::Logger log = platform::log::Logger(kLogLabel));

    // The logger of the updater's own lines from now on (the updater starts before the app's logging is
    // set up).
    void setLogger(platform::log::Logger log) { log_ = std::move(log); }
    // Starts the updater (and its scheduled checks); later calls change nothing.
    void startUpdater();
    bool isStarted() const { return started_; }
    // The windows to offer updates in, once there are some (a run without a window has none); a started
    // updater waiting for the user's permission asks it now.
    void setUserInterface(std::shared_ptr<UpdaterUserInterface> ui);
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
    SelfUpdateController(ConstructionKey, std::shared_ptr<AppUpdaterDelegate> delegate, Required required,
                         Optional optional, platform::log::Logger log);

  private:
    static platform::async::Task<void> userInitiatedCheck(std::weak_ptr<SelfUpdateController> controller);
    static platform::async::Task<void> scheduledChecks(std::weak_ptr<SelfUpdateController> controller);
    // Offers the update and installs it when the user says so; the error that ended it, if any.
    platform::async::Task<std::optional<std::string>> offerUpdate(common::appcast::SUAppcastItem item);
    platform::async::Task<std::string> releaseNotes(common::appcast::SUAppcastItem item);
    void startSchedule();
    // How long until the next scheduled check is due.
    std::chrono::nanoseconds untilNextCheck() const;
    // The newest item this build may update to, or none; throws what reading the feed throws.
    std::optional<common::appcast::SUAppcastItem> chooseUpdate(std::string_view feed,
                                                               const std::string& feedUrl) const;

    std::shared_ptr<AppUpdaterDelegate> delegate_;
    Required required_;
    Optional optional_;
    platform::log::Logger log_;
    bool started_ = false;
    bool cycleRunning_ = false;
    bool scheduling_ = false;
    // When the last check of this run finished; the next scheduled one waits the interval after it.
    std::optional<std::chrono::system_clock::time_point> lastCheckOfThisRun_;
};

}  // namespace tavit::app::update
