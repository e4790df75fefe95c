/*
 * Drives the update cycle of the add-in: it reads the appcast, chooses an update, has the stager
 * stage it, and reports the progress as telemetry. The state lives in fields_ and is touched on
 * strand_; public coroutines switch to the strand first, while the private helpers check that they
 * are already on it. A suspended coroutine lets others run on the strand, so values needed across
 * a co_await are copied and isChecking keeps two checks apart. The telemetry session is also kept
 * in a store, so that an update begun in one process can be followed up in the next by
 * loadStagedUpdateState(). runScheduledChecks() repeats checkForUpdates() until it is cancelled or
 * the preference turns it off.
 */
#include "tavit/addin/updates/AddinUpdater.h"

#include <algorithm>
#include <stop_token>
#include <type_traits>

#include "tavit/addin/updates/AddinAppcastUpdateCandidate.h"
#include "tavit/addin/updates/AddinLibraryUpdateManifest.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/common/appcast/AppcastLimits.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/common/records/DecodingError.h"
#include "tavit/files/FileManager.h"
#include "tavit/http/HttpError.h"
#include "tavit/http/Request.h"
#include "tavit/system/Uuid.h"
#include "tavit/text/DecimalInteger.h"
#include "tavit/text/DecimalNumber.h"

namespace tavit::addin::updates {

namespace {

namespace async = platform::async;

const char* boolText(bool value) {
    return value ? "true" : "false";
}

double secondsSince1970(std::chrono::system_clock::time_point date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Sorted, each name in double quotes: ["beta", "stable"]; [] when empty.
std::string channelList(std::vector<std::string> channels) {
    // The vector is the function's own copy, so sorting it leaves the caller's order alone.
    std::sort(channels.begin(), channels.end());
    std::string text = "[";
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += "\"" + channels[i] + "\"";
    }
    return text + "]";
}

// `now` plus `interval` seconds; an end beyond the last date a date can hold is that last date, as the
// prompt's own sleep is held at the longest it can express.
AddinUpdater::Date postponementEnd(AddinUpdater::Date now, double interval) {
    using Date = AddinUpdater::Date;
    // The counts below are used directly as ticks of Date, which is right only while a tick is one
    // nanosecond.
    static_assert(std::is_same_v<Date::duration, std::chrono::nanoseconds>);
    // An interval of 3,600 seconds gives 3.6e12 nanoseconds, far below the limit. The negated
    // comparison that follows is also true for NaN, so that too ends at the last date and never
    // reaches the integer cast.
    const double nanoseconds = interval * 1e9;
    // 2^63: every count below it fits the signed 64-bit count of nanoseconds.
    if (!(nanoseconds < 9223372036854775808.0))
        return Date::max();
    // A negative interval counts as zero. The end is then `now`, which
    // activePostponementUntilOnActor() already treats as expired.
    const auto count = static_cast<Date::rep>(nanoseconds > 0 ? nanoseconds : 0);
    // Compares with the room left before the last date instead of adding first, as the addition
    // itself could overflow the signed count.
    return count >= (Date::max() - now).count() ? Date::max() : now + Date::duration(count);
}

// Asks without throwing, for the scheduled loop, which ends with a plain return.
async::Task<bool> isCancelled() {
    const std::stop_token stop = co_await async::current_stop_token();
    co_return stop.stop_requested();
}

// Throws TaskCancelled when a stop was requested. fetchAndStage() uses it to leave from any depth,
// and checkForUpdates() catches it.
async::Task<void> throwIfCancelled() {
    co_await async::check_cancelled();
}

// The manifest of a complete staged update newer than `currentBuild`, with its build number. Read and
// decoding failures count as nothing staged.
std::optional<std::pair<AddinLibraryUpdateManifest, std::int64_t>> completeNewerStagedUpdate(
    const std::filesystem::path& staged, std::int64_t currentBuild) {
    platform::files::FileManager& files = platform::files::FileManager::default_manager();
    const std::filesystem::path manifestPath = staged / kUpdateManifestFileName;
    // A missing manifest is the ordinary case of nothing staged, so it is answered before any read
    // is tried.
    if (!files.item_exists(manifestPath))
        return std::nullopt;
    const platform::files::FileResult<std::string> text = files.contents(manifestPath);
    if (!text)
        return std::nullopt;
    AddinLibraryUpdateManifest manifest;
    try {
        manifest = decodeAddinLibraryUpdateManifest(*text);
    } catch (const common::DecodingError&) {
        return std::nullopt;
    }
    if (!files.item_exists(staged / kAddinLibraryFileName))
        return std::nullopt;
    const std::optional<std::int64_t> build = manifest.buildNumber();
    // An equal build is not newer. When build 121 is running and a staged folder of 121 is still
    // on disk, it is ignored and not offered again.
    if (!build || *build <= currentBuild)
        return std::nullopt;
    return std::make_pair(std::move(manifest), *build);
}

}  // namespace

AddinUpdater::AddinUpdater(Required required)
    : log_(std::move(required.log)),
      appcastURL_(std::move(required.appcastURL)),
      currentBuild_(required.currentBuild),
      currentVersion_(std::move(required.currentVersion)),
      currentPowerPointVersion_(std::move(required.currentPowerPointVersion)),
      preferences_(std::move(required.preferences)),
      paths_(std::move(required.paths)),
      session_(std::move(required.session)),
      stager_(required.stager.get()),
      postponementStore_(required.postponementStore.get()),
      now_(std::move(required.now)),
      telemetrySessionStore_(required.telemetrySessionStore.get()),
      strand_(required.pool, "AddinUpdater") {
    // Picks up the session an earlier process saved, which loadStagedUpdateState() then carries on
    // or closes. The strand is not needed yet, as no other call can reach the object during
    // construction.
    fields_.telemetrySession = telemetrySessionStore_->loadSession();
}

// Hands out a copy made on the strand, so the caller sees values that belong together and may keep
// them after the updater has moved on.
async::Task<AddinUpdater::Fields> AddinUpdater::fields() {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    Fields copy = fields_;
    // Filled in on the copy alone; within the updater, telemetry_ itself is what gets tested.
    copy.hasTelemetry = static_cast<bool>(telemetry_);
    co_return copy;
}

async::Task<void> AddinUpdater::setPhasedUpdateGroup(std::int64_t group) {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    fields_.phasedUpdateGroup = group;
}

async::Task<void> AddinUpdater::setTelemetry(TelemetrySender telemetry) {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    telemetry_ = std::move(telemetry);
}

async::Task<void> AddinUpdater::updateFeatureFlags(std::optional<AccountFeatureFlags> featureFlags) {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    fields_.featureFlags = std::move(featureFlags);
    // Refers to the field because the parameter has been moved from. An empty optional means that
    // no flags are loaded, which the log keeps apart from flags that are loaded but lack an entry.
    const std::optional<AccountFeatureFlags>& flags = fields_.featureFlags;
    const bool enabledFlagPresent = flags && flags->contains(kAutoUpdateFeatureFlag);
    const bool channelFlagPresent = flags && flags->contains(kUpdateChannelFeatureFlag);
    log_.info([&] {
        return std::string("Updater: Account update policy changed. flagsLoaded=") +
               boolText(flags.has_value()) + ", enabledFlagPresent=" + boolText(enabledFlagPresent) +
               ", channelFlagPresent=" + boolText(channelFlagPresent) + ".";
    });
}

std::int64_t AddinUpdater::nowMilliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count();
}

// Builds one event from the given session and sends it. The session comes by value, because
// fields_.telemetrySession may be replaced or reset while the send is suspended.
async::Task<void> AddinUpdater::sendUpdateEvent(AddinUpdateTelemetrySession session, Action action,
                                                std::optional<FailureStage> stage,
                                                std::optional<FailureReason> reason,
                                                std::optional<std::int64_t> occurredAt) {
    TAVIT_CHECK_ON(strand_);
    // Without a sender the event is dropped, and callers still go on with their own changes to the
    // session.
    if (!telemetry_)
        co_return;
    Event event;
    event.payloadVersion = 1;
    event.updateSessionId = session.id;
    // Lowers ASCII letters by hand, so the result does not depend on the locale: "3F-A" becomes
    // "3f-a". The stored session keeps its id as it was created.
    for (char& c : event.updateSessionId)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // A caller that reports something from an earlier run passes the recorded time, so the event
    // carries that and not the time of sending.
    event.occurredAt = occurredAt.value_or(nowMilliseconds());
    event.sourceVersion = session.sourceVersion;
    event.targetVersion = session.targetVersion;
    event.action = action;
    // Stage and reason belong to failures, so for any other action they stay unset even if a
    // caller passes them.
    if (action == Action::failed) {
        event.stage = stage;
        event.failureReason = reason;
    }
    // A copy: the field may be replaced while the send is suspended.
    const TelemetrySender send = telemetry_;
    try {
        co_await send(std::move(event));
    } catch (const std::exception& error) {
        // Telemetry never fails an update step.
        log_.debug(std::string("Updater: Update telemetry event not sent. ERROR=") + error.what());
    }
}

// Clears the field and the store together. A session left in the store would come back at the next
// start and be reported again.
void AddinUpdater::endTelemetrySession() {
    TAVIT_CHECK_ON(strand_);
    fields_.telemetrySession.reset();
    telemetrySessionStore_->clearSession();
}

// Sets the field and saves it in the same step, so a process that ends at any later point leaves
// the latest session behind for the next one.
void AddinUpdater::setTelemetrySession(AddinUpdateTelemetrySession session) {
    TAVIT_CHECK_ON(strand_);
    fields_.telemetrySession = session;
    telemetrySessionStore_->saveSession(session);
}

// Works in a fixed order: report a recorded installation outcome, verify the running build, then
// look for a staged update. The first step can set awaitingVerification, which the second resolves
// within the same call, and the third then finds no session and may open a new one.
async::Task<void> AddinUpdater::loadStagedUpdateState() {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);

    // Report an installation outcome the last shutdown recorded.
    if (fields_.telemetrySession && fields_.telemetrySession->pendingInstallationOutcome) {
        AddinUpdateTelemetrySession session = *fields_.telemetrySession;
        const AddinUpdateTelemetrySession::PendingInstallationOutcome outcome =
            *session.pendingInstallationOutcome;
        co_await sendUpdateEvent(session, Action::installationStarted, std::nullopt, std::nullopt,
                                 outcome.startedAt);
        // Removed from the copy before it is saved again, so the outcome is not reported at the
        // next start as well.
        session.pendingInstallationOutcome.reset();
        if (outcome.succeeded) {
            co_await sendUpdateEvent(session, Action::installationSucceeded, std::nullopt, std::nullopt,
                                     outcome.outcomeAt);
            // The block below picks this up straight away and compares the target build with the
            // running one.
            session.awaitingVerification = true;
            setTelemetrySession(session);
        } else {
            co_await sendUpdateEvent(session, Action::failed, outcome.failureStage, outcome.failureReason,
                                     outcome.outcomeAt);
            endTelemetrySession();
        }
    }

    // Confirm that the installed build is the one running.
    if (fields_.telemetrySession && fields_.telemetrySession->awaitingVerification) {
        const AddinUpdateTelemetrySession session = *fields_.telemetrySession;
        // A target build that does not parse yields an empty optional, which equals no number and
        // so counts as not loaded. With "121" as the target, running 121 sends
        // installationFinished, and running 120 sends targetBuildNotLoaded.
        if (platform::text::parse_decimal_integer(session.targetBuild) == currentBuild_) {
            co_await sendUpdateEvent(session, Action::installationFinished);
        } else {
            co_await sendUpdateEvent(session, Action::failed, FailureStage::installationVerification,
                                     FailureReason::targetBuildNotLoaded);
        }
        // Ended on either result, so the verification is reported once per session.
        endTelemetrySession();
    }

    if (auto staged = completeNewerStagedUpdate(paths_.stagedDirectory, currentBuild_)) {
        const AddinLibraryUpdateManifest manifest = std::move(staged->first);
        const std::int64_t build = staged->second;
        fields_.pendingUpdate = manifest.version;
        fields_.latestVersion = manifest.version;
        fields_.latestBuild = build;
        fields_.state = kDownloaded;
        // A session that is still open belongs to the detection that led to this staged update.
        // Keeping it lets later events carry the same id; a new one is made only when there is
        // none.
        if (!fields_.telemetrySession) {
            AddinUpdateTelemetrySession session;
            session.id = platform::system::RandomUuidText();
            session.sourceVersion = currentVersion_;
            session.sourceBuild = std::to_string(currentBuild_);
            session.targetVersion = versionLabel(manifest.version, manifest.build);
            session.targetBuild = manifest.build;
            setTelemetrySession(session);
            co_await sendUpdateEvent(session, Action::updateDetected);
        }
        log_.info([&] {
            return "Updater: Loaded staged update state. version=" + manifest.version +
                   ", build=" + std::to_string(build) + ".";
        });
        co_return;
    }

    // An open session without a staged update has nothing left to follow, so it is closed as a
    // staging failure. This is also how a check that was cancelled after it detected an update
    // gets its final event.
    if (fields_.telemetrySession) {
        const AddinUpdateTelemetrySession session = *fields_.telemetrySession;
        co_await sendUpdateEvent(session, Action::failed, FailureStage::staging, FailureReason::unknown);
        endTelemetrySession();
    }
    // With no pending update, checkForUpdates() is free to fetch again.
    fields_.pendingUpdate.reset();
    log_.debug("Updater: No complete, newer staged update was found.");
}

// Returns the end of a postponement that still runs. Reading has a side effect: an expired entry
// is removed from the store, so its expiry is logged once. Plain function for code already on the
// strand; activePostponementUntil() wraps it for callers elsewhere.
std::optional<AddinUpdater::Date> AddinUpdater::activePostponementUntilOnActor() {
    TAVIT_CHECK_ON(strand_);
    const std::optional<Date> stored = postponementStore_->postponedUntil();
    if (!stored)
        return std::nullopt;
    // Strictly later than now, so a postponement that ends at this very instant is over.
    if (*stored > now_())
        return stored;
    postponementStore_->clearPostponement();
    log_.info([&] {
        return "Updater: Postponed update interval expired; update checks and prompts are enabled again. "
               "postponedUntil=" +
               platform::text::shortest_decimal_text(secondsSince1970(*stored)) + ".";
    });
    return std::nullopt;
}

async::Task<std::optional<AddinUpdater::Date>> AddinUpdater::activePostponementUntil() {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    co_return activePostponementUntilOnActor();
}

async::Task<AddinUpdater::Date> AddinUpdater::postponeUpdatePrompt() {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    const double interval = preferences_().postponeUpdateInterval;
    const Date until = postponementEnd(now_(), interval);
    postponementStore_->setPostponedUntil(until);
    log_.info([&] {
        return "Updater: User postponed the update prompt. intervalSeconds=" +
               platform::text::shortest_decimal_text(interval) +
               ", postponedUntil=" + platform::text::shortest_decimal_text(secondsSince1970(until)) + ".";
    });
    co_return until;
}

async::Task<AddinUpdaterStateSnapshot> AddinUpdater::stateSnapshot() {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    // Read once, so that the policy and the interval in the snapshot come from the same
    // preferences.
    const TavitUpdaterPreferences preferences = preferences_();
    AddinUpdaterStateSnapshot snapshot;
    snapshot.state = fields_.state;
    snapshot.pendingUpdate = fields_.pendingUpdate;
    snapshot.latestVersion = fields_.latestVersion;
    snapshot.latestBuild = fields_.latestBuild;
    snapshot.lastError = fields_.lastError;
    snapshot.isUpdatesCheckerEnabled = evaluateUpdatePolicy(preferences, fields_.featureFlags).isEnabled();
    snapshot.postponeUpdateInterval = preferences.postponeUpdateInterval;
    // Taking a snapshot can therefore also clear a postponement that has expired.
    snapshot.postponedUntil = activePostponementUntilOnActor();
    snapshot.appcastURL = appcastURL_.string();
    co_return snapshot;
}

async::Task<void> AddinUpdater::trackNotificationDisplayed() {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    if (!fields_.telemetrySession || fields_.telemetrySession->notificationDisplayed)
        co_return;
    AddinUpdateTelemetrySession session = *fields_.telemetrySession;
    // Set and saved before the send suspends, so a second call that arrives meanwhile finds the
    // flag and sends nothing. Since the flag is stored, a restart does not repeat the event
    // either.
    session.notificationDisplayed = true;
    setTelemetrySession(session);
    co_await sendUpdateEvent(session, Action::notificationDisplayed);
}

async::Task<void> AddinUpdater::trackUpdateAction(Action action) {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    if (!fields_.telemetrySession || !telemetry_)
        co_return;
    co_await sendUpdateEvent(*fields_.telemetrySession, action);
}

// Reports the failure, closes the session and then looks at the staged folder again. If a
// complete, newer update is still there, loadStagedUpdateState() opens a fresh session for it, so
// a further attempt is tracked under its own id.
async::Task<void> AddinUpdater::trackUpdateFailure(FailureStage stage, FailureReason reason) {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    if (!fields_.telemetrySession)
        co_return;
    const AddinUpdateTelemetrySession session = *fields_.telemetrySession;
    co_await sendUpdateEvent(session, Action::failed, stage, reason);
    endTelemetrySession();
    co_await loadStagedUpdateState();
}

// Reports an outcome handed over directly, with the same events loadStagedUpdateState() sends for
// one found in the store. A failure ends the session, whereas a success leaves it open until the
// next load verifies the running build.
async::Task<void> AddinUpdater::recordInstallationOutcome(
    AddinUpdateTelemetrySession::PendingInstallationOutcome outcome) {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    if (!fields_.telemetrySession)
        co_return;
    AddinUpdateTelemetrySession session = *fields_.telemetrySession;
    co_await sendUpdateEvent(session, Action::installationStarted, std::nullopt, std::nullopt,
                             outcome.startedAt);
    if (outcome.succeeded) {
        co_await sendUpdateEvent(session, Action::installationSucceeded, std::nullopt, std::nullopt,
                                 outcome.outcomeAt);
        session.awaitingVerification = true;
        // Cleared before saving, because the next load would otherwise report the same outcome a
        // second time.
        session.pendingInstallationOutcome.reset();
        setTelemetrySession(session);
    } else {
        co_await sendUpdateEvent(session, Action::failed, outcome.failureStage, outcome.failureReason,
                                 outcome.outcomeAt);
        endTelemetrySession();
    }
}

// Any status up to 399 passes. The byte count is just logged, as the feed has no declared length
// to compare it with.
UpdaterResult<void> AddinUpdater::validateAppcastResponseOnActor(const platform::http::Response& response,
                                                                 std::uint64_t byteCount) const {
    log_.info([&] {
        return "Updater: Appcast response received. status=" + std::to_string(response.status) +
               ", bytes=" + std::to_string(byteCount) +
               ", url=" + (response.url.empty() ? std::string("unknown") : response.url) + ".";
    });
    if (response.status > 399)
        return platform::fail(AddinUpdaterError::runtimeError("Appcast endpoint returned HTTP status code " +
                                                              std::to_string(response.status) + "."));
    return {};
}

async::Task<UpdaterResult<void>> AddinUpdater::validateAppcastResponse(platform::http::Response response,
                                                                       std::uint64_t byteCount) {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    co_return validateAppcastResponseOnActor(response, byteCount);
}

// Passes four gates before any request: a running postponement, the policy, a check already under
// way, and a staged update that waits. Then it runs fetchAndStage() and turns each way it can end
// into a state, so nothing but the fields and the log tells the caller the result.
async::Task<void> AddinUpdater::checkForUpdates() {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);

    const TavitUpdaterPreferences preferences = preferences_();
    if (const std::optional<Date> until = activePostponementUntilOnActor()) {
        log_.info([&] {
            return "Updater: Manually requested update check skipped while the update prompt is postponed. "
                   "postponedUntil=" +
                   platform::text::shortest_decimal_text(secondsSince1970(*until)) + ".";
        });
        co_return;
    }
    const AddinUpdatePolicy policy = evaluateUpdatePolicy(preferences, fields_.featureFlags);
    if (!policy.isEnabled()) {
        fields_.state = kDisabled;
        log_.info([&] {
            const std::optional<bool>& local = preferences.localEnabledOverride;
            return "Updater: Manually requested update check denied by policy. reason=" + *policy.reason() +
                   ", accountFlagsLoaded=" + boolText(fields_.featureFlags.has_value()) +
                   ", localEnabledOverride=" + (local ? boolText(*local) : "unset") + ".";
        });
        co_return;
    }
    // Relies on the policy's own rule: an enabled one carries channels, and one that is not
    // enabled carries a reason, which the log above dereferences.
    const std::vector<std::string> channels = *policy.channels();
    // Being on the strand is not enough to keep checks apart, as every co_await of a running check
    // lets another call in.
    if (fields_.isChecking) {
        log_.debug("Updater: Update check skipped because another check is already running.");
        co_return;
    }
    if (fields_.pendingUpdate) {
        fields_.state = kDownloaded;
        log_.info("Updater: Update check skipped because a staged update is already pending.");
        co_return;
    }

    // Nothing suspends between the test of isChecking and this line, so two calls cannot both get
    // past the test.
    fields_.isChecking = true;
    fields_.state = kChecking;
    fields_.lastError.reset();
    log_.info([&] {
        return "Updater: Starting manually requested update check. currentBuild=" +
               std::to_string(currentBuild_) + ", currentPowerPointVersion=" + currentPowerPointVersion_ +
               ", channels=" + channelList(channels) + ".";
    });

    // The check never throws: a cancellation ends it quietly, and anything else that fails it (a store,
    // memory) is reported as its failure.
    bool cancelled = false;
    // Kept until after the try block, because the report has to co_await and the language does not
    // allow that inside a handler.
    std::optional<CheckFailure> failure;
    try {
        platform::Result<void, CheckFailure> checked = co_await fetchAndStage(channels);
        if (!checked)
            failure = std::move(checked).error();
    } catch (const async::TaskCancelled&) {
        cancelled = true;
    } catch (const std::exception& error) {
        failure = CheckFailure{error.what(), error.what()};
    }
    if (cancelled) {
        // A cancelled check leaves lastError empty and sends no failure event. If a telemetry
        // session was opened, it stays stored for loadStagedUpdateState() to deal with.
        fields_.state = kIdle;
        log_.info("Updater: Scheduled update check cancelled during shutdown.");
        fields_.isChecking = false;
        co_return;
    }
    if (failure) {
        // reportCheckFailure() clears isChecking itself, once its event has been sent.
        co_await reportCheckFailure(std::move(*failure));
        co_return;
    }
    fields_.isChecking = false;
}

// Does the work of one check: fetch the feed, choose an update, stage it. Runs on the strand with
// isChecking already set by checkForUpdates(). A failure carries a description for lastError, a
// text for the log, and the stage and reason for telemetry; a cancellation leaves as
// TaskCancelled.
async::Task<platform::Result<void, AddinUpdater::CheckFailure>> AddinUpdater::fetchAndStage(
    std::vector<std::string> channels) {
    TAVIT_CHECK_ON(strand_);
    const auto updaterFailure = [](const AddinUpdaterError& error) {
        return platform::fail(
            CheckFailure{error.errorDescription(), error.logDescription(), error.telemetryFailure()});
    };
    // The feed's transport and its reader fail with their own texts.
    const auto feedFailure = [](const std::exception& error, FailureReason reason) {
        return platform::fail(CheckFailure{error.what(), error.what(), {FailureStage::download, reason}});
    };

    platform::http::Request feedRequest = platform::http::Request::get(appcastURL_.string());
    // Bounds the feed held in memory. A longer one is recognised below by body_truncated.
    feedRequest.max_body_size = common::appcast::kLongestAppcast;
    std::optional<platform::http::Response> response;
    std::optional<CheckFailure> transportFailure;
    try {
        response = co_await session_.send(std::move(feedRequest));
    } catch (const platform::http::HttpError& error) {
        // platform::fail() wraps the failure for a co_return; `.error` takes the CheckFailure out
        // again so that it can be kept past the handler.
        transportFailure = feedFailure(error, FailureReason::networkError).error;
    }
    if (transportFailure)
        co_return platform::fail(std::move(*transportFailure));
    // Asked again after each long wait, so a cancelled check does not go on to change the state or
    // start the next step.
    co_await throwIfCancelled();
    if (UpdaterResult<void> valid = validateAppcastResponseOnActor(*response, response->body.size()); !valid)
        co_return updaterFailure(valid.error());
    // Tested after the status, so an overlong error page is reported by its status code. It must
    // precede the reader, which would otherwise see a feed that stops in the middle.
    if (response->body_truncated)
        co_return feedFailure(common::appcast::AppcastTooLargeError::body(), FailureReason::unknown);
    std::optional<AddinAppcastUpdateCandidate::FeedCandidates> candidates;
    std::optional<CheckFailure> refused;
    try {
        candidates = AddinAppcastUpdateCandidate::candidates(response->body, appcastURL_, currentBuild_);
    } catch (const std::exception& error) {
        // A feed its reader refuses: not well-formed, too large, an item it rejects.
        refused = feedFailure(error, FailureReason::unknown).error;
    }
    if (refused)
        co_return platform::fail(std::move(*refused));
    const AddinAppcastUpdateCandidate::FeedCandidates& feed = *candidates;
    // Without an assigned group the choice receives an empty optional, which stays distinct from
    // group 0.
    std::optional<std::uint64_t> group;
    if (fields_.phasedUpdateGroup)
        group = static_cast<std::uint64_t>(*fields_.phasedUpdateGroup);
    const AddinUpdateChoice choice = chooseAddinUpdate(
        feed, channels, group, std::chrono::system_clock::now(), currentBuild_, currentPowerPointVersion_);
    // Recorded whether or not an update was chosen, so a snapshot can name this version even when
    // the check ends as up to date.
    if (choice.latest) {
        fields_.latestVersion = choice.latest->appcastItem.displayVersionString();
        fields_.latestBuild =
            platform::text::parse_decimal_integer(choice.latest->appcastItem.versionString());
    }
    if (!choice.update) {
        fields_.state = kUpToDate;
        log_.info([&] {
            return "Updater: No compatible update selected. candidates=" +
                   std::to_string(feed.candidates.size()) + ", channels=" + channelList(channels) + ".";
        });
        co_return platform::Result<void, CheckFailure>();
    }
    const AddinAppcastUpdateCandidate update = *choice.update;
    const common::appcast::SUAppcastItem& item = update.appcastItem;
    fields_.state = kUpdateAvailable;
    log_.info([&] {
        return "Updater: Selected update. version=" + item.displayVersionString() +
               ", build=" + item.versionString() +
               ", packageURL=" + (update.addinPackageURL ? update.addinPackageURL->string() : "missing") +
               ".";
    });

    // Saved before the event and the download, so that a process ending during the long staging
    // leaves a session the next start can close.
    AddinUpdateTelemetrySession session;
    session.id = platform::system::RandomUuidText();
    session.sourceVersion = currentVersion_;
    session.sourceBuild = std::to_string(currentBuild_);
    session.targetVersion = versionLabel(item.displayVersionString(), item.versionString());
    session.targetBuild = item.versionString();
    setTelemetrySession(session);
    co_await sendUpdateEvent(session, Action::updateDetected);
    co_await throwIfCancelled();

    UpdaterResult<AddinLibraryUpdateManifest> staged = co_await stager_->stage(update);
    if (!staged)
        co_return updaterFailure(staged.error());
    // Moved out of the result, which is not used again.
    const AddinLibraryUpdateManifest manifest = *std::move(staged);
    // The stager has already swapped the staged folder by now. A cancellation here leaves that
    // update on disk with pendingUpdate unset, and loadStagedUpdateState() finds it later.
    co_await throwIfCancelled();

    // stage() verifies and stages in one call, so both successes become known together and are
    // sent one after the other.
    co_await sendUpdateEvent(session, Action::verificationSucceeded);
    co_await sendUpdateEvent(session, Action::stagingSucceeded);
    // Once set, this makes later checks stop at the pending gate in checkForUpdates() until
    // loadStagedUpdateState() resets it.
    fields_.pendingUpdate = manifest.version;
    fields_.latestVersion = manifest.version;
    fields_.latestBuild = manifest.buildNumber();
    fields_.state = kDownloaded;
    log_.info([&] {
        return "Updater: Update check completed with staged payload. version=" + manifest.version +
               ", build=" + manifest.build + ".";
    });
    co_return platform::Result<void, CheckFailure>();
}

// Records the failure, logs it, sends the failed event if a session is open, and ends that
// session. A check that fails before an update was selected may have no session and then sends
// nothing.
async::Task<void> AddinUpdater::reportCheckFailure(CheckFailure failure) {
    TAVIT_CHECK_ON(strand_);
    fields_.state = kFailed;
    fields_.lastError = failure.description;
    log_.error(
        [&] {
            return "Updater: Manually requested update check failed. appcastURL=" + appcastURL_.string() +
                   "." + " ERROR=" + failure.logText;
        },
        common::logmeta::metadata({{common::logmeta::LoggerMetadataKey::error, failure.description}}));

    if (fields_.telemetrySession) {
        // The session ends with or without a sender; just the event depends on one.
        if (telemetry_) {
            co_await sendUpdateEvent(*fields_.telemetrySession, Action::failed, failure.telemetry.stage,
                                     failure.telemetry.reason);
        }
        endTelemetrySession();
    }
    // Cleared last because the send above can suspend. A check started in that gap would save its
    // own session, and endTelemetrySession() would then clear the new one.
    fields_.isChecking = false;
}

// Checks, calls afterCheck, sleeps and starts again. Cancellation is asked about between the steps
// because checkForUpdates() swallows it and returns normally, so the loop would not notice it
// otherwise.
async::Task<void> AddinUpdater::runScheduledChecks(Sleep sleep, AfterCheck afterCheck) {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    for (;;) {
        if (co_await isCancelled())
            co_return;
        // Read afresh in each round. Turning the preference off ends the loop altogether, so
        // turning it on again needs a new call.
        if (!preferences_().automaticChecksEnabled) {
            log_.info("Updater: Scheduled update checks are disabled by preference.");
            co_return;
        }
        co_await checkForUpdates();
        if (co_await isCancelled())
            co_return;
        // An empty callback is allowed and skipped.
        if (afterCheck)
            co_await afterCheck();
        if (co_await isCancelled())
            co_return;
        // The interval is read after the check, so a change takes effect at the next sleep. A
        // value of 86,400 seconds becomes 86,400,000,000,000 nanoseconds; the cap keeps the
        // product near 2^63, which an unsigned 64-bit count can hold.
        const double seconds = std::min(preferences_().scheduledCheckInterval, 9223372036.854776);
        const auto nanoseconds = static_cast<std::uint64_t>(seconds * 1'000'000'000.0);
        bool cancelled = false;
        try {
            co_await sleep(nanoseconds);
        } catch (const async::TaskCancelled&) {
            // A cancelled sleep is the normal way for the loop to end, so it becomes a plain
            // return and not an error for the caller.
            cancelled = true;
        }
        if (cancelled)
            co_return;
    }
}
}  // namespace tavit::addin::updates
