// The one owner of the library's self-update state: what the last check found, whether a check runs, the
// staged update waiting for installation, the account's flags that allow updates, the phased-rollout group
// and the telemetry session of the update in flight.
//
// An actor: every operation runs on its strand and gives it up only while it awaits the network, staging
// or a telemetry send, so other operations interleave exactly there. Callers await every operation,
// synchronous ones included. It neither installs (the installer does, at shutdown) nor restarts
// PowerPoint, and it never shows anything: the add-in core reads the outcome from its snapshots.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gsl/pointers>

#include "tavit/addin/updates/AddinUpdatePaths.h"
#include "tavit/addin/updates/AddinUpdateStager.h"
#include "tavit/addin/updates/AddinUpdateStores.h"
#include "tavit/addin/updates/AddinUpdateTelemetrySession.h"
#include "tavit/addin/updates/AddinUpdaterStateSnapshot.h"
#include "tavit/addin/updates/TavitUpdaterPreferences.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Strand.h"
#include "tavit/async/Task.h"
#include "tavit/common/telemetry/IntegrationUpdateTelemetryEvent.h"
#include "tavit/functional/RequiredFunction.h"
#include "tavit/http/Response.h"
#include "tavit/http/Session.h"
#include "tavit/log/Logger.h"
#include "tavit/url/Url.h"

namespace tavit::addin::updates {

class AddinUpdater {
  public:
    using Date = std::chrono::system_clock::time_point;
    using Event = common::telemetry::IntegrationUpdateTelemetryEvent;
    using Action = Event::Action;
    // Sends one update event; it cannot fail.
    using TelemetrySender = std::function<platform::async::Task<void>(Event)>;
    using PreferencesProvider = std::function<TavitUpdaterPreferences()>;
    using DateProvider = std::function<Date()>;
    // Waits the given nanoseconds; throws when the waiting task is cancelled.
    using Sleep = std::function<platform::async::Task<void>(std::uint64_t)>;
    // Runs on the main executor after each scheduled check (it makes the hop itself).
    using AfterCheck = std::function<platform::async::Task<void>()>;

    static constexpr const char* kIdle = "idle";
    static constexpr const char* kChecking = "checking";
    static constexpr const char* kDisabled = "disabled";
    static constexpr const char* kUpToDate = "up-to-date";
    static constexpr const char* kUpdateAvailable = "update-available";
    static constexpr const char* kDownloaded = "downloaded";
    static constexpr const char* kFailed = "failed";

    // The fields that change, as one copy.
    struct Fields {
        std::string state = kIdle;
        std::optional<std::string> pendingUpdate;
        std::optional<std::string> latestVersion;
        std::optional<std::int64_t> latestBuild;
        std::optional<std::string> lastError;
        std::optional<std::int64_t> phasedUpdateGroup;
        std::optional<AccountFeatureFlags> featureFlags;
        bool isChecking = false;
        std::optional<AddinUpdateTelemetrySession> telemetrySession;
        bool hasTelemetry = false;
    };

    // What an updater is made from; every member is required, so that leaving one out does not compile,
    // and the stores and the stager are never null.
    struct Required {
        // The executor the actor's strand runs on; it must outlive the updater.
        platform::async::Executor& pool;
        platform::log::Logger log;
        platform::url::Url appcastURL;
        std::int64_t currentBuild;
        // The add-in's version ("1.14.1.3967") and PowerPoint's ("16.89").
        std::string currentVersion;
        std::string currentPowerPointVersion;
        platform::RequiredFunction<TavitUpdaterPreferences()> preferences;
        AddinUpdatePaths paths;
        platform::http::Session session;
        gsl::not_null<std::shared_ptr<const AddinUpdateStaging>> stager;
        gsl::not_null<std::shared_ptr<AddinUpdatePostponementStoring>> postponementStore;
        platform::RequiredFunction<Date()> now;
        gsl::not_null<std::shared_ptr<AddinUpdateTelemetrySessionStoring>> telemetrySessionStore;
    };

    // Reads the stored telemetry session as its last step; nothing else touches disk or network.
    explicit AddinUpdater(Required required);
    AddinUpdater(const AddinUpdater&) = delete;
    AddinUpdater& operator=(const AddinUpdater&) = delete;

    static AddinUpdatePolicy evaluateUpdatePolicy(const TavitUpdaterPreferences& preferences,
                                                  const std::optional<AccountFeatureFlags>& featureFlags) {
        return updates::evaluateUpdatePolicy(preferences, featureFlags);
    }

    const platform::log::Logger& log() const { return log_; }
    const platform::url::Url& appcastURL() const { return appcastURL_; }
    std::int64_t currentBuild() const { return currentBuild_; }
    const std::string& currentVersion() const { return currentVersion_; }
    const std::string& currentPowerPointVersion() const { return currentPowerPointVersion_; }
    const AddinUpdatePaths& paths() const { return paths_; }

    platform::async::Task<Fields> fields();
    // Set by the add-in core when PowerPoint connects the add-in, in this order.
    platform::async::Task<void> setPhasedUpdateGroup(std::int64_t group);
    platform::async::Task<void> setTelemetry(TelemetrySender telemetry);
    // The account's flags, none when they were cleared; they count from the next policy evaluation.
    platform::async::Task<void> updateFeatureFlags(std::optional<AccountFeatureFlags> featureFlags);

    // Settles what the previous run left: reports a recorded installation outcome, verifies an installed
    // build, and restores the waiting update from the staged folder. Never throws.
    platform::async::Task<void> loadStagedUpdateState();

    // Postpones the update prompt by the configured interval from now; returns the end of the postponement.
    platform::async::Task<Date> postponeUpdatePrompt();
    // The stored end of the postponement while it is in force; clears an expired one.
    platform::async::Task<std::optional<Date>> activePostponementUntil();
    platform::async::Task<AddinUpdaterStateSnapshot> stateSnapshot();
    // Reported once per session, however often the update bar is shown.
    platform::async::Task<void> trackNotificationDisplayed();
    platform::async::Task<void> trackUpdateAction(Action action);
    // The restart preparation failed: ends the session and rebuilds the state from the staged folder.
    platform::async::Task<void> trackUpdateFailure(FailureStage stage, FailureReason reason);
    // The installation at shutdown ended as `outcome`; the events carry its own times.
    platform::async::Task<void> recordInstallationOutcome(
        AddinUpdateTelemetrySession::PendingInstallationOutcome outcome);

    // One update check, asked for by the user or by the scheduled loop. Never throws; its outcome is the
    // state it leaves and the telemetry it sends.
    platform::async::Task<void> checkForUpdates();
    // Checks at once, runs `afterCheck`, sleeps the scheduled interval, and again, until the task is
    // cancelled (`sleep` throwing TaskCancelled included) or the automatic-checks preference is off.
    platform::async::Task<void> runScheduledChecks(Sleep sleep, AfterCheck afterCheck);
    // Logs the feed's response; AddinUpdaterError::runtimeError for a status above 399.
    platform::async::Task<UpdaterResult<void>> validateAppcastResponse(platform::http::Response response,
                                                                       std::uint64_t byteCount);

  private:
    platform::async::Task<void> sendUpdateEvent(AddinUpdateTelemetrySession session, Action action,
                                                std::optional<FailureStage> stage = std::nullopt,
                                                std::optional<FailureReason> reason = std::nullopt,
                                                std::optional<std::int64_t> occurredAt = std::nullopt);
    void endTelemetrySession();
    void setTelemetrySession(AddinUpdateTelemetrySession session);
    std::int64_t nowMilliseconds() const;
    std::optional<Date> activePostponementUntilOnActor();
    // How a failed check is told: the text kept as the last error, the text logged after " ERROR=", and
    // the failure update telemetry reports.
    struct CheckFailure {
        std::string description;
        std::string logText;
        TelemetryFailure telemetry{FailureStage::download, FailureReason::unknown};
    };

    UpdaterResult<void> validateAppcastResponseOnActor(const platform::http::Response& response,
                                                       std::uint64_t byteCount) const;
    // The check from the feed's request on; throws TaskCancelled when the check is cancelled.
    platform::async::Task<platform::Result<void, CheckFailure>> fetchAndStage(
        std::vector<std::string> channels);
    platform::async::Task<void> reportCheckFailure(CheckFailure failure);

    platform::log::Logger log_;
    const platform::url::Url appcastURL_;
    const std::int64_t currentBuild_;
    const std::string currentVersion_;
    const std::string currentPowerPointVersion_;
    const platform::RequiredFunction<TavitUpdaterPreferences()> preferences_;
    const AddinUpdatePaths paths_;
    const platform::http::Session session_;
    const std::shared_ptr<const AddinUpdateStaging> stager_;
    const std::shared_ptr<AddinUpdatePostponementStoring> postponementStore_;
    const platform::RequiredFunction<Date()> now_;
    TelemetrySender telemetry_;
    const std::shared_ptr<AddinUpdateTelemetrySessionStoring> telemetrySessionStore_;
    Fields fields_;
    platform::async::Strand strand_;
};

}  // namespace tavit::addin::updates
