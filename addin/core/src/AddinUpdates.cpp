// The controller's side of the add-in's updates: the scheduled checks, the update bar and its postponed
// prompt, the restart the user confirms, and the installation of the authorised update at disconnection.
#include <algorithm>
#include <exception>
#include <limits>

#include "tavit/addin/core/Addin.h"
#include "tavit/addin/panes/TaskPaneManager.h"
#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/async/SleepFor.h"
#include "tavit/text/DecimalNumber.h"

namespace tavit::addin::core {

namespace {

// Sleeps `nanoseconds` on `clock`; a sleep longer than the clock can count ends at its last time point.
platform::async::Task<void> sleepOn(platform::async::Clock* clock, std::uint64_t nanoseconds) {
    using TimePoint = platform::async::Clock::time_point;
    // The count is used as nanoseconds, so the clock's duration has to have that unit.
    const TimePoint now = clock->now();
    const auto room = static_cast<std::uint64_t>((TimePoint::max() - now).count());
    // Adding more than the room left would overflow the signed count. With 100 ns of room, a sleep
    // of 99 is added to now, and one of 100 or more ends at the last time point.
    const TimePoint deadline =
        nanoseconds >= room ? TimePoint::max()
                            : now + platform::async::Clock::duration(static_cast<std::int64_t>(nanoseconds));
    co_await platform::async::sleep_until(*clock, deadline);
}

// Keeps the fraction of a second; used for the log lines about a postponed prompt.
double secondsSince1970(std::chrono::system_clock::time_point date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Cuts off what is finer than a millisecond: 1.9999 seconds give 1999.
std::int64_t millisecondsSince1970(std::chrono::system_clock::time_point date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

// The largest count of nanoseconds a prompt's sleep can express.
std::uint64_t promptSleepNanoseconds(double delaySeconds) {
    // Capped first, so that a very long delay stays close to the range of 64 bits when multiplied.
    const double seconds = std::min(delaySeconds, 18446744073.709553);
    const double nanoseconds = seconds * 1e9;
    // Written as a negation so that NaN also takes the maximum. The test has to come before the
    // cast, because converting a double of 2^64 or more to uint64_t is undefined.
    if (!(nanoseconds < 18446744073709551616.0))
        return std::numeric_limits<std::uint64_t>::max();
    // A delay of 1.5 seconds gives 1500000000; zero or less gives 0, as a negative value must not
    // reach the unsigned cast either.
    return nanoseconds <= 0 ? 0 : static_cast<std::uint64_t>(nanoseconds);
}

}  // namespace

// Ends the page calls and the scheduled checks, then installs the staged update, but only if
// runConfirmationResponse left an authorization. The result is stored first and then reported by a
// spawned task.
void Addin::onDisconnection() {
    // The disconnection turns the main loop before the runtime closes (the sign-in actor's settling, the
    // crash reporter's flush): no page's call takes another turn on the deck meanwhile.
    if (taskPaneManager_)
        taskPaneManager_->endHostApiCalls();
    // Cancelled while the handle is still there; clearing the member afterwards lets
    // startScheduledUpdateChecks start anew.
    if (scheduledUpdateCheckTask_)
        scheduledUpdateCheckTask_->cancel();
    scheduledUpdateCheckTask_.reset();

    // The exchange takes the authorization out of the member, so one consent serves one
    // installation at most: a second disconnection finds none and skips.
    std::optional<updates::AddinUpdateInstallAuthorization> authorization =
        std::exchange(updateInstallAuthorization_, std::nullopt);
    if (!authorization) {
        log_.info(
            "Updater: Installation skipped during shutdown because no user-approved staged payload is "
            "authorized.");
        return;
    }

    // Filled in as a failure beforehand. An exception at any point of the attempt then still
    // leaves a complete record, and just the branch with an installed manifest marks success.
    updates::AddinUpdateTelemetrySession::PendingInstallationOutcome outcome;
    outcome.startedAt = millisecondsSince1970(now());
    outcome.succeeded = false;
    outcome.failureStage = updates::FailureStage::installation;
    outcome.failureReason = updates::FailureReason::transactionFailed;
    constexpr const char* kInstallFailed = "Updater: Failed to install user-approved staged payload.";
    try {
        const updates::UpdaterResult<updates::AddinUpdateInstallOutcome> installed =
            updateInstaller_->applyStagedUpdateIfAvailable(*authorization);
        // Three results are told apart: an updater error, which brings its own stage and reason,
        // an installed manifest, and neither, which means that nothing was staged although the
        // user had agreed.
        if (!installed) {
            updates::logUpdaterFailure(log_, kInstallFailed, installed.error());
            const updates::TelemetryFailure failure = installed.error().telemetryFailure();
            outcome.failureStage = failure.stage;
            outcome.failureReason = failure.reason;
        } else if (installed->installedManifest) {
            log_.info("Updater: Installed staged payload. version=" + installed->installedManifest->version +
                      ", build=" + installed->installedManifest->build + ".");
            outcome.succeeded = true;
        } else {
            log_.warning("Updater: Authorized installation found no staged payload.");
            outcome.failureReason = updates::FailureReason::stagedPayloadMissing;
        }
    } catch (const std::exception& error) {
        // A file operation that failed (the installer has put back what it moved) or a staged file it could
        // not read: the outcome stays a failed transaction.
        updates::logUpdaterFailure(log_, kInstallFailed, error);
    }
    // Taken after the attempt on success and failure alike, so startedAt and outcomeAt enclose the
    // installation.
    outcome.outcomeAt = millisecondsSince1970(now());

    // The stored outcome is what survives the process; the updater reports it on a later start.
    if (std::optional<updates::AddinUpdateTelemetrySession> session =
            updateTelemetrySessionStore_->loadSession()) {
        // Only a session already stored is amended. Without one the outcome is not written here,
        // and the task spawned below is its only carrier.
        session->pendingInstallationOutcome = outcome;
        updateTelemetrySessionStore_->saveSession(*session);
    }
    spawnOnMain(recordInstallationOutcome(updater_, outcome));
}

// Owns the updater through the shared pointer, so the report does not depend on the controller's
// share during shutdown.
platform::async::Task<void> Addin::recordInstallationOutcome(
    std::shared_ptr<updates::AddinUpdater> updater,
    updates::AddinUpdateTelemetrySession::PendingInstallationOutcome outcome) {
    co_await updater->recordInstallationOutcome(outcome);
}

// Calling this again while the handle is held changes nothing, so there is one check loop at a
// time.
void Addin::startScheduledUpdateChecks() {
    if (scheduledUpdateCheckTask_)
        return;
    scheduledUpdateCheckTask_ = required_.scope.spawn(
        required_.main, runScheduledUpdateChecks(updater_, &required_.clock, self_, &required_.main));
}

// The loop owns the updater but holds the controller only weakly, so it does not keep the
// controller alive between checks.
platform::async::Task<void> Addin::runScheduledUpdateChecks(std::shared_ptr<updates::AddinUpdater> updater,
                                                            platform::async::Clock* clock, Weak weak,
                                                            platform::async::Executor* main) {
    updates::AddinUpdater& checks = *updater;
    // Named, not temporaries of the co_await expression: gcc 12 destroys those twice.
    updates::AddinUpdater::Sleep sleep = [clock](std::uint64_t nanoseconds) {
        // The lambda returns the sleeping coroutine for the updater to await; the clock is
        // borrowed and must outlive the loop.
        return sleepOn(clock, nanoseconds);
    };
    updates::AddinUpdater::AfterCheck afterCheck = [weak, main] { return afterScheduledCheck(weak, main); };
    co_await checks.runScheduledChecks(std::move(sleep), std::move(afterCheck));
}

// Runs after a scheduled check, possibly on another executor. It moves to the main one before the
// weak reference is resolved, since the controller is to be touched only there.
platform::async::Task<void> Addin::afterScheduledCheck(Weak weak, platform::async::Executor* main) {
    co_await platform::async::switch_to(*main);
    TAVIT_CHECK_ON(*main);
    if (Addin* addin = alive(weak))
        co_await showUpdateBarIfNeeded(addin);
}

// Made on first use, when a restart is confirmed, and kept for later attempts.
updates::AddinUpdateRestartCoordinator& Addin::updateRestartCoordinator() {
    if (!updateRestartCoordinator_) {
        // The coordinator works one level above the staged payload: a staged directory of
        // cache/staged gives cache.
        const std::filesystem::path cacheDirectory = required_.updatePaths.stagedDirectory.parent_path();
        const DocumentsFeature* documents = features_.find<DocumentsFeature>();
        // Both callbacks stay empty without the documents feature, and the coordinator is made all
        // the same.
        updates::AddinUpdateRestartCoordinator::OpenPresentationPaths paths;
        updates::AddinUpdateRestartCoordinator::OpenPresentation open;
        if (documents) {
            paths = documents->openPresentationPaths;
            open = documents->openPresentation;
        }
        // One given replacement is enough for the longer call, which may then pass the other one
        // empty. With neither, the shorter constructor is left to supply both.
        if (launchRelaunchHelper_ || terminateApplications_) {
            updateRestartCoordinator_ = std::make_unique<updates::AddinUpdateRestartCoordinator>(
                cacheDirectory, std::move(paths), std::move(open), launchRelaunchHelper_,
                terminateApplications_);
        } else {
            updateRestartCoordinator_ = std::make_unique<updates::AddinUpdateRestartCoordinator>(
                cacheDirectory, std::move(paths), std::move(open));
        }
    }
    return *updateRestartCoordinator_;
}

// Only reads: the updater's snapshot is mapped to the model's state and nothing is started.
platform::async::Task<models::AddinUpdateState> Addin::getAddinUpdateState(Addin* addin) {
    const updates::AddinUpdaterStateSnapshot snapshot = co_await addin->updater_->stateSnapshot();
    co_return updates::addinUpdateState(snapshot);
}

// Checks at once, offers a staged update through the usual bar, and falls back to the download
// page when there is nothing to offer.
platform::async::Task<void> Addin::requestAddinUpdate(Addin* addin) {
    addin->log_.info("Updater: User manually requested an add-in update check.");
    co_await addin->updater_->checkForUpdates();
    co_await showUpdateBarIfNeeded(addin);
    const updates::AddinUpdaterStateSnapshot snapshot = co_await addin->updater_->stateSnapshot();
    // A new snapshot is taken because the check has changed the state. A failed check with an
    // earlier update still pending does not open the page, as that update can still be installed.
    if (snapshot.state == updates::AddinUpdater::kFailed && !snapshot.pendingUpdate) {
        addin->log_.warning("Updater: Manually requested add-in update failed. Opening the download page.");
        openDownloadPage(addin->required_.endpoints.publicSite, addin->required_.workspace);
    }
}

// The common way to the update bar: after a presentation is created or opened, after a check, and
// when a postponement runs out. In turn it rules out no pending update, an account that is not
// eligible, and a postponement; only then is the bar shown.
platform::async::Task<void> Addin::showUpdateBarIfNeeded(Addin* addin) {
    const updates::AddinUpdaterStateSnapshot snapshot = co_await addin->updater_->stateSnapshot();
    if (!snapshot.pendingUpdate)
        co_return;
    // Refers into the snapshot, which lives in the coroutine's frame and so stays valid across the
    // later suspension.
    const std::string& pendingVersion = *snapshot.pendingUpdate;
    if (!snapshot.isUpdatesCheckerEnabled) {
        addin->log_.info(
            "Updater: Staged payload retained but update action is hidden because the current "
            "account is not eligible. pendingVersion=" +
            pendingVersion + ".");
        co_return;
    }
    if (snapshot.postponedUntil) {
        addin->log_.info(
            "Updater: Update action is hidden because the customer postponed it. pendingVersion=" +
            pendingVersion + ", postponedUntil=" +
            platform::text::shortest_decimal_text(secondsSince1970(*snapshot.postponedUntil)) + ".");
        // Arms the prompt again for the same moment. scheduleUpdatePrompt replaces a waiting task,
        // so repeated calls during a postponement still leave one prompt.
        addin->scheduleUpdatePrompt(*snapshot.postponedUntil);
        co_return;
    }
    // The bar is shown now, so a prompt still waiting would only bring it up a second time.
    if (addin->postponedUpdatePromptTask_)
        addin->postponedUpdatePromptTask_->cancel();
    addin->postponedUpdatePromptTask_.reset();

    // Stays 0 without the prompts feature; the display is then not tracked, though the log line is
    // still written.
    int windows = 0;
    if (const UpdatePromptsFeature* prompts = addin->features_.find<UpdatePromptsFeature>()) {
        // The bar's callbacks hold the controller weakly, so a click after the controller is gone
        // does nothing.
        Weak weak = addin->self_;
        windows = prompts->messageBar->showUpdateBar(
            [weak] {
                if (const auto self = weak.lock())
                    (*self)->handleUpdateNow();
            },
            [weak](const std::string& identifier) {
                if (const auto self = weak.lock())
                    (*self)->handleUpdateLater(identifier);
            });
    }
    // One display is tracked however many windows show the bar.
    if (windows >= 1)
        co_await addin->updater_->trackNotificationDisplayed();
    addin->log_.info("Updater: Displayed user-approved update action in " + std::to_string(windows) +
                     " document window(s). pendingVersion=" + pendingVersion + ".");
}

// Leaves at most one prompt waiting: the former task is cancelled and its handle overwritten.
void Addin::scheduleUpdatePrompt(std::chrono::system_clock::time_point at) {
    if (postponedUpdatePromptTask_)
        postponedUpdatePromptTask_->cancel();
    // A moment already past gives 0, so the prompt runs without delay; one that lies 90 seconds
    // ahead gives 90, which becomes 90000000000 nanoseconds.
    const double delay = std::max(0.0, std::chrono::duration<double>(at - now()).count());
    log_.info("Updater: Scheduled the postponed update prompt. delaySeconds=" +
              platform::text::shortest_decimal_text(delay) +
              ", postponedUntil=" + platform::text::shortest_decimal_text(secondsSince1970(at)) + ".");
    postponedUpdatePromptTask_ = spawnOnMain(runPostponedUpdatePrompt(self_, promptSleepNanoseconds(delay)));
}

platform::async::Task<void> Addin::runPostponedUpdatePrompt(Weak weak, std::uint64_t nanoseconds) {
    // Needed only to reach the clock. The controller is not held during the sleep, which may be
    // long, and is looked up again afterwards.
    Addin* owner = alive(weak);
    platform::async::Clock* clock = owner ? &owner->required_.clock : nullptr;
    if (!clock)
        co_return;
    // A cancelled sleep ends the task here, without a record.
    co_await sleepOn(clock, nanoseconds);
    Addin* addin = alive(weak);
    if (!addin)
        co_return;
    // The handle is given up first: showUpdateBarIfNeeded cancels the task it finds in this
    // member, which would be the one running here.
    addin->postponedUpdatePromptTask_.reset();
    addin->log_.info(
        "Updater: Postponed update prompt interval elapsed; checking whether the prompt can be "
        "displayed.");
    co_await showUpdateBarIfNeeded(addin);
}

// The message bar calls this as a plain function, so the work that suspends goes into a coroutine.
void Addin::handleUpdateNow() {
    spawnOnMain(runUpdateNow(self_));
}

platform::async::Task<void> Addin::runUpdateNow(Weak weak) {
    Addin* addin = alive(weak);
    if (!addin)
        co_return;
    co_await addin->updater_->trackUpdateAction(updates::AddinUpdater::Action::updateNowClicked);
    // The controller may have gone while the click was being tracked, so it is asked for again
    // before it is used.
    if (alive(weak))
        addin->presentUpdateConfirmationAndRestartPowerPoint();
}

// The identifier is taken by value and moved into the coroutine, whose frame then owns it past the
// end of the click.
void Addin::handleUpdateLater(std::string identifier) {
    spawnOnMain(runUpdateLater(self_, std::move(identifier)));
}

platform::async::Task<void> Addin::runUpdateLater(Weak weak, std::string identifier) {
    Addin* addin = alive(weak);
    if (!addin)
        co_return;
    // The updater sets the end of the postponement. It is kept here so that the prompt armed at
    // the end waits for the same moment the updater works with.
    const std::chrono::system_clock::time_point until = co_await addin->updater_->postponeUpdatePrompt();
    co_await addin->updater_->trackUpdateAction(updates::AddinUpdater::Action::updatePostponed);
    if (!alive(weak))
        co_return;
    // Hides the bar under the identifier the click came with, and only after the postponement has
    // been made.
    if (const UpdatePromptsFeature* prompts = addin->features_.find<UpdatePromptsFeature>())
        prompts->messageBar->hide(identifier);
    addin->scheduleUpdatePrompt(until);
}

// Asks for consent in a sheet on the main window; the restart itself is left to
// runConfirmationResponse.
void Addin::presentUpdateConfirmationAndRestartPowerPoint() {
    const UpdatePromptsFeature* prompts = features_.find<UpdatePromptsFeature>();
    const std::shared_ptr<UpdateAlerts> alerts = prompts ? prompts->alerts.get() : nullptr;
    // Without the feature alerts is null, and then the window is too. The single test below covers
    // both, which is why alerts is used after it without another.
    UpdateAlerts::Window window = alerts ? alerts->mainWindow() : nullptr;
    if (!window) {
        log_.error("Updater: Unable to show update confirmation because the main window was not found.");
        return;
    }
    const std::string applicationName = alerts->applicationName().value_or("Microsoft PowerPoint");
    Alert alert;
    alert.style = Alert::Style::informational;
    alert.messageText = "Close This App to Update";
    alert.informativeText = "Click Continue to quit ";
    alert.informativeText.append("\"").append(applicationName).append("\"");
    alert.informativeText.append(", install the downloaded Tavit update, and reopen your presentations.");
    // The order matters: the response is the button's index, and runConfirmationResponse takes 0,
    // "Continue", as consent.
    alert.buttons = {"Continue", "Cancel"};
    Weak weak = self_;
    alerts->beginSheet(alert, window, [weak, window](std::size_t response) {
        // The controller may go while the sheet is open; an answer that comes after that is
        // dropped.
        if (const auto self = weak.lock())
            (*self)->spawnOnMain(runConfirmationResponse(weak, response, window));
    });
}

// Spawned and not awaited, so it owns the updater for as long as the report takes.
platform::async::Task<void> Addin::trackPreparationFailure(std::shared_ptr<updates::AddinUpdater> updater,
                                                           updates::FailureStage stage,
                                                           updates::FailureReason reason) {
    co_await updater->trackUpdateFailure(stage, reason);
}

// Leads from the user's answer to the restart: authorize the staged payload, find the bundle
// identifier, track the consent, store the authorization, restart. On a failure along the way no
// authorization stays behind, so onDisconnection does not install.
platform::async::Task<void> Addin::runConfirmationResponse(Weak weak, std::size_t response,
                                                           UpdateAlerts::Window window) {
    Addin* addin = alive(weak);
    if (!addin)
        co_return;
    const platform::log::Logger& log = addin->log_;
    // Any index other than 0 counts as a cancellation, and an authorization is not even asked for.
    if (response != 0) {
        log.info("Updater: User cancelled the update restart confirmation.");
        co_await addin->updater_->trackUpdateAction(updates::AddinUpdater::Action::appRestartCancelled);
        co_return;
    }

    // The sheet does not wait for the telemetry of these failures.
    const auto failEarly = [addin] {
        // The early failures share one stage and reason in telemetry; only the log tells them
        // apart.
        addin->spawnOnMain(trackPreparationFailure(addin->updater_, updates::FailureStage::restartPreparation,
                                                   updates::FailureReason::authorizationFailed));
    };
    std::optional<updates::AddinUpdateInstallAuthorization> authorization;
    // The installer has two ways to refuse: an exception for a staged file it could not read, and
    // an empty result when there is no staged manifest.
    try {
        authorization = addin->updateInstaller_->installAuthorizationForStagedPayload();
    } catch (const std::exception& error) {
        // A staged manifest or file that could not be read or decoded.
        addin->updateInstallAuthorization_.reset();
        failEarly();
        updates::logUpdaterFailure(log, "Updater: Failed to authorize the staged payload for installation.",
                                   error);
        addin->showUpdatePreparationFailedAlert(window);
        co_return;
    }
    if (!authorization) {
        failEarly();
        log.error("Updater: Cannot authorize installation because the staged manifest is missing.");
        addin->showUpdatePreparationFailedAlert(window);
        co_return;
    }
    // Looked up before the authorization is stored, so that a restart with no target leaves
    // nothing authorized.
    const std::optional<std::string> bundleIdentifier =
        addin->required_.mainBundle.infoString("CFBundleIdentifier");
    if (!bundleIdentifier) {
        failEarly();
        log.error("Updater: Cannot restart PowerPoint because its bundle identifier is unavailable.");
        addin->showUpdatePreparationFailedAlert(window);
        co_return;
    }

    co_await addin->updater_->trackUpdateAction(updates::AddinUpdater::Action::appRestartConfirmed);
    if (!alive(weak))
        co_return;
    // Stored before the restart is asked for. Quitting PowerPoint leads to onDisconnection, which
    // takes the authorization from this member; set any later, the shutdown could find none and
    // skip the installation.
    addin->updateInstallAuthorization_ = *authorization;
    log.info("Updater: User authorized installation of the staged payload. version=" +
             authorization->version + ", build=" + authorization->build + ".");

    // The restart's own failures are its updater error. A call of the bridge or of the system that it makes
    // may fail otherwise: a failure of another kind, reported without a reason and not logged.
    std::optional<updates::TelemetryFailure> failure;
    // Kept apart from failure, because an exception of another kind sets this flag and leaves
    // failure empty.
    bool failed = false;
    try {
        addin->updateRestartCoordinator().restartPowerPointOrThrow(*bundleIdentifier);
    } catch (const updates::AddinUpdaterError& error) {
        failed = true;
        failure = error.telemetryFailure();
    } catch (const std::exception&) {
        failed = true;
    }
    if (!failed)
        co_return;
    // PowerPoint stays open after a failed restart. Were the authorization kept, the next ordinary
    // quit would install the update on a consent given for this attempt.
    addin->updateInstallAuthorization_.reset();
    if (failure) {
        co_await addin->updater_->trackUpdateFailure(failure->stage, failure->reason);
        log.error("Updater: Restart preparation failed; cleared installation authorization. build=" +
                  authorization->build + ".");
    } else {
        // An exception without an updater reason is still tracked, under the preparation stage
        // with an unknown reason.
        co_await addin->updater_->trackUpdateFailure(updates::FailureStage::restartPreparation,
                                                     updates::FailureReason::unknown);
    }
    // Asked again because tracking has suspended the coroutine, and the alert needs a living
    // controller.
    if (alive(weak))
        addin->showUpdatePreparationFailedAlert(window);
}

// Shared by the early failures and a failed restart. Without the prompts feature it returns
// silently, so the callers need not test for it.
void Addin::showUpdatePreparationFailedAlert(const UpdateAlerts::Window& window) {
    const UpdatePromptsFeature* prompts = features_.find<UpdatePromptsFeature>();
    if (!prompts)
        return;
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = "Unable to Prepare the Tavit Update";
    alert.informativeText = "PowerPoint will remain open. Try the update again later.";
    alert.buttons = {"OK"};
    // The callback is empty because the only button just closes the sheet.
    prompts->alerts->beginSheet(alert, window, {});
}

}  // namespace tavit::addin::core
