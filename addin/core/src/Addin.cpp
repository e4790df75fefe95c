#include "tavit/addin/core/Addin.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "tavit/addin/core/AddinServiceEndpoints.h"
#include "tavit/addin/core/PresentationContextManager.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/panes/TaskPaneManager.h"
#include "tavit/addin/telemetry/TavitApiTelemetryDestination.h"
#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/addin/webview/WebViewCoordinator.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/async/SleepFor.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/common/logmeta/ErrorText.h"
#include "tavit/common/officeregistry/OfficeRegistry.h"
#include "tavit/common/telemetry/FileTelemetryDestination.h"
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"
#include "tavit/text/DecimalNumber.h"

namespace tavit::addin::core {

namespace {

common::environment::Bundle takeBundle(const Addin::Services& services) {
    return services.mainBundle;
}

// Sleeps `nanoseconds` on `clock`; a sleep longer than the clock can count ends at its last time point.
platform::async::Task<void> sleepOn(platform::async::Clock* clock, std::uint64_t nanoseconds) {
    using TimePoint = platform::async::Clock::time_point;
    const TimePoint now = clock->now();
    const auto room = static_cast<std::uint64_t>((TimePoint::max() - now).count());
    const TimePoint deadline =
        nanoseconds >= room ? TimePoint::max()
                            : now + platform::async::Clock::duration(static_cast<std::int64_t>(nanoseconds));
    co_await platform::async::sleep_until(*clock, deadline);
}

constexpr const char* kZeroComputerId = "00000000-0000-0000-0000-000000000000";

std::string osVersionText(const platform::system::OperatingSystemVersion& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.patch);
}

std::string_view runtimeKind(AddinRuntimeContext context) {
    switch (context) {
        case AddinRuntimeContext::dylibDefault:
        case AddinRuntimeContext::dylibLastKnownGood:
            return "dylib";
        case AddinRuntimeContext::bundleDefault:
        case AddinRuntimeContext::bundleLastKnownGood:
            break;
    }
    return "bundle";
}

std::string_view runtimeSource(AddinRuntimeContext context) {
    return context == AddinRuntimeContext::dylibLastKnownGood ||
                   context == AddinRuntimeContext::bundleLastKnownGood
               ? "LastKnownGoodState"
               : "default";
}

updates::AccountFeatureFlags accountFlags(const models::FeatureFlagsMap& flags) {
    updates::AccountFeatureFlags account;
    for (const auto& [name, flag] : flags)
        account.emplace(name, flag.value);
    return account;
}

double secondsSince1970(std::chrono::system_clock::time_point date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

std::int64_t millisecondsSince1970(std::chrono::system_clock::time_point date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const updates::AddinUpdaterError& updaterError) {
        return updaterError.logDescription();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "unknown error";
    }
}

void logError(const platform::log::Logger& log, const std::string& message, const std::exception_ptr& error) {
    common::logmeta::logWithError(log, platform::log::Level::error, message, describe(error));
}

// The largest count of nanoseconds a prompt's sleep can express.
std::uint64_t promptSleepNanoseconds(double delaySeconds) {
    const double seconds = std::min(delaySeconds, 18446744073.709553);
    const double nanoseconds = seconds * 1e9;
    if (!(nanoseconds < 18446744073709551616.0))
        return std::numeric_limits<std::uint64_t>::max();
    return nanoseconds <= 0 ? 0 : static_cast<std::uint64_t>(nanoseconds);
}

}  // namespace

ImagesCacheSettings ImagesCacheSettings::inAddinFolder(const std::filesystem::path& addinFolder,
                                                       std::string assetHost) {
    return ImagesCacheSettings{addinFolder / "interaction-types-cache", addinFolder / "presenter-view-cache",
                               std::move(assetHost), kInteractionImagePathPrefix};
}

Addin::Addin(config::AddinInitializer initializer, Services services, const views::PowerPointViewUtils& views)
    : services_(std::move(services)),
      views_(views),
      log_("Addin"),
      envConfig_(initializer.envConfig),
      instanceId_(initializer.instanceId),
      buildInfo_(initializer.buildInfo),
      powerpointBuildInfo_(takeBundle(services_)),
      osVersion_(services_.systemInfo.os_version()),
      initializer_(std::move(initializer)),
      urlHelper_(envConfig_, instanceId_, buildInfo_, initializer_.branches, services_.endpoints.sidebar,
                 services_.endpoints.wall) {
    loadingStarted_ = services_.absoluteTime ? services_.absoluteTime() : 0.0;

    imagesCacheSettings_ =
        ImagesCacheSettings::inAddinFolder(services_.addinFolder, services_.endpoints.web.productionAssets);
    if (services_.makeImagesCache)
        interactionImagesCache_ = services_.makeImagesCache(imagesCacheSettings_);

    tavitHttpHeaders_ = core::tavitHttpHeaders(buildInfo_, instanceId_);

    makeUpdater();
    self_ = std::make_shared<Addin*>(this);
}

void Addin::makeUpdater() {
    if (!services_.session)
        throw std::invalid_argument("Addin needs the process's HTTP session");
    platform::async::Executor& pool = services_.pool ? *services_.pool : *services_.main;
    const platform::settings::UserDefaults defaults =
        services_.defaults.value_or(platform::settings::UserDefaults::standard());

    updates::AddinUpdateStager::Environment stagerEnvironment;
    stagerEnvironment.background = &pool;
    updates::CodeSignatureValidator validate = services_.validateCodeSignature;
    if (!validate)
        validate = [](const std::filesystem::path& library) {
            return updates::validateAddinLibraryCodeSignature(library);
        };
    updateStager_ = std::make_shared<updates::AddinUpdateStager>(
        platform::log::Logger("AddinUpdateStager"),
        *platform::url::Url::parse(addinServiceUrl(envConfig_, services_.endpoints)),
        buildInfo_.projectVersion, buildInfo_.addinCodeIdentity, tavitHttpHeaders_,
        services_.updatePaths.stagedDirectory, *services_.session, validate, std::move(stagerEnvironment));
    updateInstaller_ = std::make_shared<updates::AddinUpdateInstaller>(
        platform::log::Logger("AddinUpdateInstaller"), buildInfo_.projectVersion,
        buildInfo_.addinCodeIdentity, services_.updatePaths, validate);
    updatePostponementStore_ = std::make_shared<updates::UserDefaultsAddinUpdatePostponementStore>(defaults);
    updateTelemetrySessionStore_ =
        std::make_shared<updates::UserDefaultsAddinUpdateTelemetrySessionStore>(defaults);

    std::function<std::chrono::system_clock::time_point()> now = services_.now;
    if (!now)
        now = [] { return std::chrono::system_clock::now(); };
    const std::string version = buildInfo_.marketingVersion + "." + std::to_string(buildInfo_.projectVersion);
    updater_ = std::make_shared<updates::AddinUpdater>(
        pool, platform::log::Logger("AddinUpdater"),
        *platform::url::Url::parse(appcastUrl(envConfig_, services_.endpoints)), buildInfo_.projectVersion,
        version, powerpointBuildInfo_.version,
        [defaults] { return updates::TavitUpdaterPreferences(defaults); }, services_.updatePaths,
        *services_.session, updateStager_, updatePostponementStore_, std::move(now),
        updateTelemetrySessionStore_);
}

Addin::~Addin() {
    self_.reset();
    // The players' walls drop their coordinators from the map as they go.
    players_.clear();
}

std::chrono::system_clock::time_point Addin::now() const {
    return services_.now ? services_.now() : std::chrono::system_clock::now();
}

std::optional<platform::async::TaskHandle<void>> Addin::spawnOnMain(platform::async::Task<void> task) {
    if (!services_.scope || !services_.main)
        return std::nullopt;
    return services_.scope->spawn(*services_.main, std::move(task));
}

std::int64_t Addin::phasedUpdateGroup(std::string_view computerId) {
    std::int64_t group = 0;
    for (const char byte : computerId)
        group = (group * 31 + static_cast<unsigned char>(byte)) % 7;
    return group;
}

std::string Addin::loadTimeText(double elapsedMilliseconds) {
    // std::round rounds halves away from zero; the text keeps one fractional digit, always zero.
    const double rounded = std::round(elapsedMilliseconds);
    return std::to_string(static_cast<long long>(rounded)) + ".0";
}

std::string Addin::readComputerId() const {
    try {
        std::optional<std::string> id;
        if (services_.registeredComputerId)
            id = services_.registeredComputerId();
        else
            id = common::officeregistry::OfficeRegistry().getRegisteredComputerId();
        if (id)
            return *id;
    } catch (...) {
        // The registry reader has logged why.
    }
    return kZeroComputerId;
}

void Addin::logIdentity(const HostInformation& host, const std::string& computerId) const {
    const AddinRuntimeContext context = runtimeContext_.value_or(AddinRuntimeContext::dylibDefault);
    log_.info("Tavit Add-in version " + buildInfo_.marketingVersion + "." +
              std::to_string(buildInfo_.projectVersion));
    log_.info("Add-in runtime is " + std::string(runtimeKind(context)) + ", source is " +
              std::string(runtimeSource(context)) + ".");
    log_.info("Microsoft PowerPoint version " + host.version + " (" + host.build + ")");
    log_.info("Operating system version " + osVersionText(osVersion_));
    log_.info("Environment is " + std::string(common::environment::rawValue(envConfig_)));
    log_.info("Computer identifier is " + computerId);
    log_.info("Instance identifier is " + instanceId_);
}

std::shared_ptr<common::telemetry::TelemetryClient> Addin::makeTelemetryClient(
    const std::string& computerId, const std::optional<std::string>& userId) const {
    const std::string version = buildInfo_.marketingVersion + "." + std::to_string(buildInfo_.projectVersion);
    services::TavitApiClient::Service service{envConfig_, services_.endpoints.serviceApi,
                                              services_.endpoints.trust};
    auto apiClient =
        std::make_shared<const services::TavitApiClient>(service, *services_.io, tavitHttpHeaders_);
    common::telemetry::TelemetryClient::Destinations destinations{
        std::make_shared<const telemetry::TavitApiTelemetryDestination>(std::move(apiClient)),
        std::make_shared<const common::telemetry::FileTelemetryDestination>(common::logmeta::Component::addin,
                                                                            services_.logsRoot)};
    platform::async::Executor* executor = services_.pool ? services_.pool : services_.main;
    return common::telemetry::TelemetryClient::make(
        std::move(destinations), "integrations-pp-addin",
        common::telemetry::TelemetryAppEventsCommonData{"mac", version, computerId, instanceId_},
        common::telemetry::TelemetryTrackingEventsCommonData{"powerpoint-addin-mac", std::nullopt,
                                                             instanceId_, userId, std::nullopt},
        common::telemetry::TelemetryTrackingEventsUserData{version, computerId, osVersionText(osVersion_)},
        {executor, services_.scope});
}

platform::async::Task<void> Addin::onConnection(Addin* addin, config::AddinInitializer /*init*/,
                                                HostInformation host, AddinRuntimeContext runtimeContext) {
    Addin& self = *addin;
    platform::async::Executor& main = *self.services_.main;
    self.runtimeContext_ = runtimeContext;
    const std::string computerId = self.readComputerId();
    const CrashFlags crash = self.services_.crashFlags ? self.services_.crashFlags() : CrashFlags{};
    self.logIdentity(host, computerId);

    co_await self.updater_->setPhasedUpdateGroup(phasedUpdateGroup(computerId));

    if (crash.sdkCrashedOnStart)
        self.log_.warning("Detected crash in Sentry SDK in previous app run.");
    if (crash.crashedLastRun)
        self.log_.warning("Detected crash in Tavit Add-in in previous app run.");

    std::optional<services::TavitUserDetails> user;
    if (self.services_.oAuth2Context && self.services_.io) {
        co_await platform::async::switch_to(oauth2::OAuth2Actor::shared().executor());
        TAVIT_CHECK_ON(oauth2::OAuth2Actor::shared().executor());
        services::TavitOAuth2Context context = *self.services_.oAuth2Context;
        context.telemetryClient = [telemetry = std::weak_ptr(self.signInTelemetry_)] {
            const auto current = telemetry.lock();
            return current ? current->load() : nullptr;
        };
        auto client = services::TavitForMacOAuth2Client::make(self.tavitHttpHeaders_, std::move(context));
        co_await platform::async::switch_to(main);
        TAVIT_CHECK_ON(main);
        self.oAuth2_ = client;
        co_await client->loadStored();
        co_await platform::async::switch_to(oauth2::OAuth2Actor::shared().executor());
        TAVIT_CHECK_ON(oauth2::OAuth2Actor::shared().executor());
        user = client->authorizedUser();
        co_await platform::async::switch_to(main);
        TAVIT_CHECK_ON(main);

        self.telemetryClient_ = self.makeTelemetryClient(computerId, user ? user->userId : std::nullopt);
        self.signInTelemetry_->store(self.telemetryClient_);
        std::weak_ptr<common::telemetry::TelemetryClient> telemetry = self.telemetryClient_;
        // Named, not a lambda converted inside the co_await expression: gcc 12 destroys that temporary
        // twice, releasing the telemetry client's weak count once too often, so that its memory is freed
        // while the updater's sink still points at it.
        updates::AddinUpdater::TelemetrySender sink = [telemetry](updates::AddinUpdater::Event event) {
            return trackUpdate(telemetry.lock(), std::move(event));
        };
        co_await self.updater_->setTelemetry(std::move(sink));
    }

    co_await self.updater_->loadStagedUpdateState();

    if (self.oAuth2_) {
        features::UserFeaturesService::Options options;
        options.io = self.services_.io;
        options.service = {self.envConfig_, self.services_.endpoints.serviceApi,
                           self.services_.endpoints.trust};
        options.executor = &main;
        options.scope = self.services_.scope;
        options.notifications = self.services_.oAuth2Context->notifications;
        co_await platform::async::switch_to(oauth2::OAuth2Actor::shared().executor());
        TAVIT_CHECK_ON(oauth2::OAuth2Actor::shared().executor());
        auto service =
            features::UserFeaturesService::make(self.oAuth2_, self.tavitHttpHeaders_, std::move(options));
        co_await platform::async::switch_to(main);
        TAVIT_CHECK_ON(main);
        co_await service->setUpAuthInterceptor();
        std::weak_ptr<updates::AddinUpdater> updater = self.updater_;
        platform::async::AsyncScope* scope = self.services_.scope;
        platform::async::Executor* mainExecutor = &main;
        service->setOnFeatureFlagsChanged(
            [updater, scope, mainExecutor](const std::optional<models::FeatureFlagsMap>& flags) {
                std::optional<updates::AccountFeatureFlags> account;
                if (flags)
                    account = accountFlags(*flags);
                if (auto target = updater.lock())
                    scope->spawn(*mainExecutor, handFlagsToUpdater(std::move(target), std::move(account)));
            });
        self.userFeatures_ = service;
        if (user && user->userId && user->clusterId)
            co_await fetchFeatureFlags(addin, *user->userId, *user->clusterId);
    }

    if (self.services_.scope) {
        platform::async::Executor& background = self.services_.pool ? *self.services_.pool : main;
        self.services_.scope->spawn(background, cleanOldLogFiles());
        if (self.interactionImagesCache_)
            self.services_.scope->spawn(main, updateImagesCache(self.interactionImagesCache_));
    }
    self.startScheduledUpdateChecks();

    const double now = self.services_.absoluteTime ? self.services_.absoluteTime() : self.loadingStarted_;
    const double elapsed = (now - self.loadingStarted_) * 1000;
    self.log_.debug("Loading the addin took " + loadTimeText(elapsed) + " ms.");
    if (self.services_.scope)
        self.services_.scope->spawn(main, sendLoadEvent(addin, crash, elapsed));

    self.addinConnection_.markConnected();
}

platform::async::Task<void> Addin::trackUpdate(std::shared_ptr<common::telemetry::TelemetryClient> telemetry,
                                               updates::AddinUpdater::Event event) {
    if (telemetry)
        co_await telemetry->trackIntegrationUpdate(std::move(event));
}

platform::async::Task<void> Addin::fetchFeatureFlags(Addin* addin, std::string userId,
                                                     std::string clusterId) {
    std::shared_ptr<features::UserFeaturesService> service = addin->userFeatures_;
    const std::uint64_t generation = service->authorizationGeneration();
    std::optional<models::FeatureFlagsMap> flags =
        co_await service->fetchFeatureFlags(std::move(userId), std::move(clusterId), std::nullopt);
    // A sign-out during the fetch must not bring the old user's flags back.
    if (flags)
        service->updateFeatureFlags(std::move(*flags), generation);
}

platform::async::Task<void> Addin::handFlagsToUpdater(std::shared_ptr<updates::AddinUpdater> updater,
                                                      std::optional<updates::AccountFeatureFlags> flags) {
    co_await updater->updateFeatureFlags(std::move(flags));
}

platform::async::Task<void> Addin::updateImagesCache(
    std::shared_ptr<imagescache::ImagesCacheInterface> cache) {
    co_await cache->updateCache();
}

platform::async::Task<void> Addin::cleanOldLogFiles() {
    common::logging::LoggingSetup::cleanOldLogFiles(common::logmeta::Component::addin, 21);
    co_return;
}

platform::async::Task<void> Addin::sendLoadEvent(Addin* addin, CrashFlags crash, double elapsed) {
    addin->trackAddinLoad(crash.crashedLastRun, crash.sdkCrashedOnStart, elapsed);
    co_return;
}

void Addin::trackAddinLoad(bool addinCrashed, bool sdkCrashed, double elapsedMilliseconds) {
    if (!telemetryClient_)
        return;
    using common::JSONValue;
    const std::optional<std::string> architecture = services_.systemInfo.machine_name();
    common::telemetry::TelemetryClient::CustomData data;
    data.emplace("addin_crashed", JSONValue::boolean(addinCrashed));
    data.emplace("architecture", architecture ? JSONValue::string(*architecture) : JSONValue::null());
    data.emplace("elapsed_time", JSONValue::integer(static_cast<std::int64_t>(elapsedMilliseconds)));
    data.emplace("sentry_crashed", JSONValue::boolean(sdkCrashed));
    data.emplace("os_culture", JSONValue::string(services_.systemInfo.locale_identifier()));
    data.emplace("os_version", JSONValue::string(osVersionText(osVersion_)));
    data.emplace("pp_build", JSONValue::integer(powerpointBuildInfo_.build));
    data.emplace("pp_version", JSONValue::string(powerpointBuildInfo_.version));
    common::telemetry::TelemetryTrackingEvents::Initialization event;
    event.payloadVersion = 6;
    event.component = "addin";
    event.status = common::telemetry::TelemetryTrackingEvents::Initialization::Status::success;
    telemetryClient_->track(std::move(event), std::move(data));
}

void Addin::onDisconnection() {
    if (scheduledUpdateCheckTask_)
        scheduledUpdateCheckTask_->cancel();
    scheduledUpdateCheckTask_.reset();

    std::optional<updates::AddinUpdateInstallAuthorization> authorization =
        std::exchange(updateInstallAuthorization_, std::nullopt);
    if (!authorization) {
        log_.info(
            "Updater: Installation skipped during shutdown because no user-approved staged payload is "
            "authorized.");
        return;
    }

    updates::AddinUpdateTelemetrySession::PendingInstallationOutcome outcome;
    outcome.startedAt = millisecondsSince1970(now());
    outcome.succeeded = false;
    outcome.failureStage = updates::FailureStage::installation;
    outcome.failureReason = updates::FailureReason::transactionFailed;
    try {
        const updates::AddinUpdateInstallOutcome installed =
            updateInstaller_->applyStagedUpdateIfAvailable(*authorization).value();
        if (installed.installedManifest) {
            log_.info("Updater: Installed staged payload. version=" + installed.installedManifest->version +
                      ", build=" + installed.installedManifest->build + ".");
            outcome.succeeded = true;
        } else {
            log_.warning("Updater: Authorized installation found no staged payload.");
            outcome.failureReason = updates::FailureReason::stagedPayloadMissing;
        }
    } catch (const updates::AddinUpdaterError& error) {
        logError(log_, "Updater: Failed to install user-approved staged payload.", std::current_exception());
        const updates::TelemetryFailure failure = error.telemetryFailure();
        outcome.failureStage = failure.stage;
        outcome.failureReason = failure.reason;
    } catch (...) {
        logError(log_, "Updater: Failed to install user-approved staged payload.", std::current_exception());
    }
    outcome.outcomeAt = millisecondsSince1970(now());

    // The stored outcome is what survives the process; the updater reports it on a later start.
    if (std::optional<updates::AddinUpdateTelemetrySession> session =
            updateTelemetrySessionStore_->loadSession()) {
        session->pendingInstallationOutcome = outcome;
        updateTelemetrySessionStore_->saveSession(*session);
    }
    spawnOnMain(recordInstallationOutcome(updater_, outcome));
}

platform::async::Task<void> Addin::recordInstallationOutcome(
    std::shared_ptr<updates::AddinUpdater> updater,
    updates::AddinUpdateTelemetrySession::PendingInstallationOutcome outcome) {
    co_await updater->recordInstallationOutcome(outcome);
}

void Addin::startScheduledUpdateChecks() {
    if (scheduledUpdateCheckTask_ || !services_.scope || !services_.main)
        return;
    scheduledUpdateCheckTask_ = services_.scope->spawn(
        *services_.main, runScheduledUpdateChecks(updater_, services_.clock, self_, services_.main));
}

platform::async::Task<void> Addin::runScheduledUpdateChecks(std::shared_ptr<updates::AddinUpdater> updater,
                                                            platform::async::Clock* clock, Weak weak,
                                                            platform::async::Executor* main) {
    updates::AddinUpdater& checks = *updater;
    // Named, not temporaries of the co_await expression: gcc 12 destroys those twice.
    updates::AddinUpdater::Sleep sleep = [clock](std::uint64_t nanoseconds) {
        return sleepOn(clock, nanoseconds);
    };
    updates::AddinUpdater::AfterCheck afterCheck = [weak, main] { return afterScheduledCheck(weak, main); };
    co_await checks.runScheduledChecks(std::move(sleep), std::move(afterCheck));
}

platform::async::Task<void> Addin::afterScheduledCheck(Weak weak, platform::async::Executor* main) {
    co_await platform::async::switch_to(*main);
    TAVIT_CHECK_ON(*main);
    if (Addin* addin = alive(weak))
        co_await showUpdateBarIfNeeded(addin);
}

updates::AddinUpdateRestartCoordinator& Addin::updateRestartCoordinator() {
    if (!updateRestartCoordinator_) {
        const std::filesystem::path cacheDirectory = services_.updatePaths.stagedDirectory.parent_path();
        if (services_.launchRelaunchHelper || services_.terminateApplications) {
            updateRestartCoordinator_ = std::make_unique<updates::AddinUpdateRestartCoordinator>(
                cacheDirectory, services_.openPresentationPaths, services_.openPresentation,
                services_.launchRelaunchHelper, services_.terminateApplications);
        } else {
            updateRestartCoordinator_ = std::make_unique<updates::AddinUpdateRestartCoordinator>(
                cacheDirectory, services_.openPresentationPaths, services_.openPresentation);
        }
    }
    return *updateRestartCoordinator_;
}

Addin* Addin::alive(const Weak& weak) {
    const std::shared_ptr<Addin*> self = weak.lock();
    return self ? *self : nullptr;
}

platform::async::Task<models::AddinUpdateState> Addin::getAddinUpdateState(Addin* addin) {
    const updates::AddinUpdaterStateSnapshot snapshot = co_await addin->updater_->stateSnapshot();
    co_return updates::addinUpdateState(snapshot);
}

platform::async::Task<void> Addin::requestAddinUpdate(Addin* addin) {
    addin->log_.info("Updater: User manually requested an add-in update check.");
    co_await addin->updater_->checkForUpdates();
    co_await showUpdateBarIfNeeded(addin);
    const updates::AddinUpdaterStateSnapshot snapshot = co_await addin->updater_->stateSnapshot();
    if (snapshot.state == updates::AddinUpdater::kFailed && !snapshot.pendingUpdate) {
        addin->log_.warning("Updater: Manually requested add-in update failed. Opening the download page.");
        if (addin->services_.workspace)
            openDownloadPage(addin->services_.endpoints.publicSite, *addin->services_.workspace);
    }
}

platform::async::Task<void> Addin::showUpdateBarIfNeeded(Addin* addin) {
    const updates::AddinUpdaterStateSnapshot snapshot = co_await addin->updater_->stateSnapshot();
    if (!snapshot.pendingUpdate)
        co_return;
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
        addin->scheduleUpdatePrompt(*snapshot.postponedUntil);
        co_return;
    }
    if (addin->postponedUpdatePromptTask_)
        addin->postponedUpdatePromptTask_->cancel();
    addin->postponedUpdatePromptTask_.reset();

    int windows = 0;
    if (addin->services_.messageBar) {
        Weak weak = addin->self_;
        windows = addin->services_.messageBar->showUpdateBar(
            [weak] {
                if (const auto self = weak.lock())
                    (*self)->handleUpdateNow();
            },
            [weak](const std::string& identifier) {
                if (const auto self = weak.lock())
                    (*self)->handleUpdateLater(identifier);
            });
    }
    if (windows >= 1)
        co_await addin->updater_->trackNotificationDisplayed();
    addin->log_.info("Updater: Displayed user-approved update action in " + std::to_string(windows) +
                     " document window(s). pendingVersion=" + pendingVersion + ".");
}

void Addin::scheduleUpdatePrompt(std::chrono::system_clock::time_point at) {
    if (postponedUpdatePromptTask_)
        postponedUpdatePromptTask_->cancel();
    const double delay = std::max(0.0, std::chrono::duration<double>(at - now()).count());
    log_.info("Updater: Scheduled the postponed update prompt. delaySeconds=" +
              platform::text::shortest_decimal_text(delay) +
              ", postponedUntil=" + platform::text::shortest_decimal_text(secondsSince1970(at)) + ".");
    postponedUpdatePromptTask_ = spawnOnMain(runPostponedUpdatePrompt(self_, promptSleepNanoseconds(delay)));
}

platform::async::Task<void> Addin::runPostponedUpdatePrompt(Weak weak, std::uint64_t nanoseconds) {
    Addin* owner = alive(weak);
    platform::async::Clock* clock = owner ? owner->services_.clock : nullptr;
    if (!clock)
        co_return;
    // A cancelled sleep ends the task here, without a record.
    co_await sleepOn(clock, nanoseconds);
    Addin* addin = alive(weak);
    if (!addin)
        co_return;
    addin->postponedUpdatePromptTask_.reset();
    addin->log_.info(
        "Updater: Postponed update prompt interval elapsed; checking whether the prompt can be "
        "displayed.");
    co_await showUpdateBarIfNeeded(addin);
}

void Addin::handleUpdateNow() {
    spawnOnMain(runUpdateNow(self_));
}

platform::async::Task<void> Addin::runUpdateNow(Weak weak) {
    Addin* addin = alive(weak);
    if (!addin)
        co_return;
    co_await addin->updater_->trackUpdateAction(updates::AddinUpdater::Action::updateNowClicked);
    if (alive(weak))
        addin->presentUpdateConfirmationAndRestartPowerPoint();
}

void Addin::handleUpdateLater(std::string identifier) {
    spawnOnMain(runUpdateLater(self_, std::move(identifier)));
}

platform::async::Task<void> Addin::runUpdateLater(Weak weak, std::string identifier) {
    Addin* addin = alive(weak);
    if (!addin)
        co_return;
    const std::chrono::system_clock::time_point until = co_await addin->updater_->postponeUpdatePrompt();
    co_await addin->updater_->trackUpdateAction(updates::AddinUpdater::Action::updatePostponed);
    if (!alive(weak))
        co_return;
    if (addin->services_.messageBar)
        addin->services_.messageBar->hide(identifier);
    addin->scheduleUpdatePrompt(until);
}

void Addin::presentUpdateConfirmationAndRestartPowerPoint() {
    const std::shared_ptr<UpdateAlerts> alerts = services_.alerts;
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
    alert.buttons = {"Continue", "Cancel"};
    Weak weak = self_;
    alerts->beginSheet(alert, window, [weak, window](std::size_t response) {
        if (const auto self = weak.lock())
            (*self)->spawnOnMain(runConfirmationResponse(weak, response, window));
    });
}

platform::async::Task<void> Addin::trackPreparationFailure(std::shared_ptr<updates::AddinUpdater> updater,
                                                           updates::FailureStage stage,
                                                           updates::FailureReason reason) {
    co_await updater->trackUpdateFailure(stage, reason);
}

platform::async::Task<void> Addin::runConfirmationResponse(Weak weak, std::size_t response,
                                                           UpdateAlerts::Window window) {
    Addin* addin = alive(weak);
    if (!addin)
        co_return;
    const platform::log::Logger& log = addin->log_;
    if (response != 0) {
        log.info("Updater: User cancelled the update restart confirmation.");
        co_await addin->updater_->trackUpdateAction(updates::AddinUpdater::Action::appRestartCancelled);
        co_return;
    }

    // The sheet does not wait for the telemetry of these failures.
    const auto failEarly = [addin] {
        addin->spawnOnMain(trackPreparationFailure(addin->updater_, updates::FailureStage::restartPreparation,
                                                   updates::FailureReason::authorizationFailed));
    };
    std::optional<updates::AddinUpdateInstallAuthorization> authorization;
    try {
        authorization = addin->updateInstaller_->installAuthorizationForStagedPayload();
    } catch (...) {
        addin->updateInstallAuthorization_.reset();
        failEarly();
        logError(log, "Updater: Failed to authorize the staged payload for installation.",
                 std::current_exception());
        addin->showUpdatePreparationFailedAlert(window);
        co_return;
    }
    if (!authorization) {
        failEarly();
        log.error("Updater: Cannot authorize installation because the staged manifest is missing.");
        addin->showUpdatePreparationFailedAlert(window);
        co_return;
    }
    const std::optional<std::string> bundleIdentifier =
        addin->services_.mainBundle.infoString("CFBundleIdentifier");
    if (!bundleIdentifier) {
        failEarly();
        log.error("Updater: Cannot restart PowerPoint because its bundle identifier is unavailable.");
        addin->showUpdatePreparationFailedAlert(window);
        co_return;
    }

    co_await addin->updater_->trackUpdateAction(updates::AddinUpdater::Action::appRestartConfirmed);
    if (!alive(weak))
        co_return;
    addin->updateInstallAuthorization_ = *authorization;
    log.info("Updater: User authorized installation of the staged payload. version=" +
             authorization->version + ", build=" + authorization->build + ".");

    std::optional<updates::TelemetryFailure> failure;
    bool failed = false;
    try {
        addin->updateRestartCoordinator().restartPowerPointOrThrow(*bundleIdentifier);
    } catch (const updates::AddinUpdaterError& error) {
        failed = true;
        failure = error.telemetryFailure();
    } catch (...) {
        failed = true;
    }
    if (!failed)
        co_return;
    addin->updateInstallAuthorization_.reset();
    if (failure) {
        co_await addin->updater_->trackUpdateFailure(failure->stage, failure->reason);
        log.error("Updater: Restart preparation failed; cleared installation authorization. build=" +
                  authorization->build + ".");
    } else {
        co_await addin->updater_->trackUpdateFailure(updates::FailureStage::restartPreparation,
                                                     updates::FailureReason::unknown);
    }
    if (alive(weak))
        addin->showUpdatePreparationFailedAlert(window);
}

void Addin::showUpdatePreparationFailedAlert(const UpdateAlerts::Window& window) {
    if (!services_.alerts)
        return;
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = "Unable to Prepare the Tavit Update";
    alert.informativeText = "PowerPoint will remain open. Try the update again later.";
    alert.buttons = {"OK"};
    services_.alerts->beginSheet(alert, window, {});
}

}  // namespace tavit::addin::core
