#include "tavit/addin/updates/AddinUpdater.h"

#include "tavit/addin/updates/AddinAppcastUpdateCandidate.h"
#include "tavit/addin/updates/AddinLibraryUpdateManifest.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/files/FileManager.h"
#include "tavit/system/Uuid.h"
#include "tavit/text/DecimalInteger.h"

namespace tavit::addin::updates {

namespace {

namespace async = platform::async;

const char* boolText(bool value) {
    return value ? "true" : "false";
}

// The manifest of a complete staged update newer than `currentBuild`, with its build number. Read and
// decoding failures count as nothing staged.
std::optional<std::pair<AddinLibraryUpdateManifest, std::int64_t>> completeNewerStagedUpdate(
    const std::filesystem::path& staged, std::int64_t currentBuild) {
    platform::files::FileManager& files = platform::files::FileManager::default_manager();
    const std::filesystem::path manifestPath = staged / kUpdateManifestFileName;
    if (!files.item_exists(manifestPath))
        return std::nullopt;
    AddinLibraryUpdateManifest manifest;
    try {
        manifest = decodeAddinLibraryUpdateManifest(files.contents(manifestPath));
    } catch (...) {
        return std::nullopt;
    }
    if (!files.item_exists(staged / kAddinLibraryFileName))
        return std::nullopt;
    const std::optional<std::int64_t> build = manifest.buildNumber();
    if (!build || *build <= currentBuild)
        return std::nullopt;
    return std::make_pair(std::move(manifest), *build);
}

}  // namespace

AddinUpdater::AddinUpdater(async::Executor& pool, platform::log::Logger log, platform::url::Url appcastURL,
                           std::int64_t currentBuild, std::string currentVersion,
                           std::string currentPowerPointVersion, PreferencesProvider preferences,
                           AddinUpdatePaths paths, platform::http::Session session,
                           std::shared_ptr<const AddinUpdateStaging> stager,
                           std::shared_ptr<AddinUpdatePostponementStoring> postponementStore,
                           DateProvider now,
                           std::shared_ptr<AddinUpdateTelemetrySessionStoring> telemetrySessionStore)
    : log_(std::move(log)),
      appcastURL_(std::move(appcastURL)),
      currentBuild_(currentBuild),
      currentVersion_(std::move(currentVersion)),
      currentPowerPointVersion_(std::move(currentPowerPointVersion)),
      preferences_(std::move(preferences)),
      paths_(std::move(paths)),
      session_(std::move(session)),
      stager_(std::move(stager)),
      postponementStore_(std::move(postponementStore)),
      now_(std::move(now)),
      telemetrySessionStore_(std::move(telemetrySessionStore)),
      strand_(pool, "AddinUpdater") {
    fields_.telemetrySession = telemetrySessionStore_->loadSession();
}

async::Task<AddinUpdater::Fields> AddinUpdater::fields() {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    Fields copy = fields_;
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

async::Task<void> AddinUpdater::sendUpdateEvent(AddinUpdateTelemetrySession session, Action action,
                                                std::optional<FailureStage> stage,
                                                std::optional<FailureReason> reason,
                                                std::optional<std::int64_t> occurredAt) {
    TAVIT_CHECK_ON(strand_);
    if (!telemetry_)
        co_return;
    Event event;
    event.payloadVersion = 1;
    event.updateSessionId = session.id;
    for (char& c : event.updateSessionId)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    event.occurredAt = occurredAt.value_or(nowMilliseconds());
    event.sourceVersion = session.sourceVersion;
    event.targetVersion = session.targetVersion;
    event.action = action;
    if (action == Action::failed) {
        event.stage = stage;
        event.failureReason = reason;
    }
    // A copy: the field may be replaced while the send is suspended.
    const TelemetrySender send = telemetry_;
    try {
        co_await send(std::move(event));
    } catch (...) {
        // Telemetry never fails an update step.
    }
}

void AddinUpdater::endTelemetrySession() {
    TAVIT_CHECK_ON(strand_);
    fields_.telemetrySession.reset();
    telemetrySessionStore_->clearSession();
}

void AddinUpdater::setTelemetrySession(AddinUpdateTelemetrySession session) {
    TAVIT_CHECK_ON(strand_);
    fields_.telemetrySession = session;
    telemetrySessionStore_->saveSession(session);
}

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
        session.pendingInstallationOutcome.reset();
        if (outcome.succeeded) {
            co_await sendUpdateEvent(session, Action::installationSucceeded, std::nullopt, std::nullopt,
                                     outcome.outcomeAt);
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
        if (platform::text::parse_decimal_integer(session.targetBuild) == currentBuild_) {
            co_await sendUpdateEvent(session, Action::installationFinished);
        } else {
            co_await sendUpdateEvent(session, Action::failed, FailureStage::installationVerification,
                                     FailureReason::targetBuildNotLoaded);
        }
        endTelemetrySession();
    }

    if (auto staged = completeNewerStagedUpdate(paths_.stagedDirectory, currentBuild_)) {
        const AddinLibraryUpdateManifest manifest = std::move(staged->first);
        const std::int64_t build = staged->second;
        fields_.pendingUpdate = manifest.version;
        fields_.latestVersion = manifest.version;
        fields_.latestBuild = build;
        fields_.state = kDownloaded;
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

    if (fields_.telemetrySession) {
        const AddinUpdateTelemetrySession session = *fields_.telemetrySession;
        co_await sendUpdateEvent(session, Action::failed, FailureStage::staging, FailureReason::unknown);
        endTelemetrySession();
    }
    fields_.pendingUpdate.reset();
    log_.debug("Updater: No complete, newer staged update was found.");
}

async::Task<void> AddinUpdater::checkForUpdates() {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    ++checksStarted_;
    log_.debug([&] { return "Updater: Checking " + appcastURL_.string() + " for updates."; });
}

async::Task<void> AddinUpdater::runScheduledChecks(Sleep sleep, AfterCheck afterCheck) {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    for (;;) {
        co_await checkForUpdates();
        if (afterCheck)
            co_await afterCheck();
        co_await sleep(86'400'000'000'000ULL);
    }
}

}  // namespace tavit::addin::updates
