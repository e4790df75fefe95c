#include "tavit/addin/core/Addin.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "tavit/addin/core/AddinServiceEndpoints.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/telemetry/TavitApiTelemetryDestination.h"
#include "tavit/async/SleepFor.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/common/officeregistry/OfficeRegistry.h"
#include "tavit/common/telemetry/FileTelemetryDestination.h"
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"

namespace tavit::addin::core {

namespace {

common::environment::Bundle takeBundle(const Addin::Services& services) {
    return services.mainBundle;
}

platform::async::Task<void> sleepOn(platform::async::Clock* clock, std::uint64_t nanoseconds) {
    const auto longest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    co_await platform::async::sleep_for(
        *clock, platform::async::Clock::duration(static_cast<std::int64_t>(std::min(nanoseconds, longest))));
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

}  // namespace

Addin::Addin(config::AddinInitializer initializer, Services services)
    : services_(std::move(services)),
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

    imagesCacheSettings_ = ImagesCacheSettings{
        services_.addinFolder / "interaction-types-cache", services_.addinFolder / "presenter-view-cache",
        services_.endpoints.web.productionAssets, kInteractionImagePathPrefix};
    if (services_.makeImagesCache)
        interactionImagesCache_ = services_.makeImagesCache(imagesCacheSettings_);

    tavitHttpHeaders_ = core::tavitHttpHeaders(buildInfo_, instanceId_);

    makeUpdater();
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
            updates::validateAddinLibraryCodeSignature(library);
        };
    updateStager_ = std::make_shared<updates::AddinUpdateStager>(
        platform::log::Logger("AddinUpdateStager"),
        *platform::url::Url::parse(addinServiceUrl(envConfig_, services_.endpoints)),
        buildInfo_.projectVersion, buildInfo_.addinCodeIdentity, tavitHttpHeaders_,
        services_.updatePaths.stagedDirectory, *services_.session, std::move(validate),
        std::move(stagerEnvironment));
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

Addin::~Addin() = default;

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
        services::TavitOAuth2Context context = *self.services_.oAuth2Context;
        context.telemetryClient = [addin] { return addin->telemetryClient_; };
        auto client = services::TavitForMacOAuth2Client::make(self.tavitHttpHeaders_, std::move(context));
        co_await platform::async::switch_to(main);
        self.oAuth2_ = client;
        co_await client->loadStored();
        co_await platform::async::switch_to(oauth2::OAuth2Actor::shared().executor());
        user = client->authorizedUser();
        co_await platform::async::switch_to(main);

        self.telemetryClient_ = self.makeTelemetryClient(computerId, user ? user->userId : std::nullopt);
        std::weak_ptr<common::telemetry::TelemetryClient> telemetry = self.telemetryClient_;
        co_await self.updater_->setTelemetry([telemetry](updates::AddinUpdater::Event event) {
            return trackUpdate(telemetry.lock(), std::move(event));
        });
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
        auto service =
            features::UserFeaturesService::make(self.oAuth2_, self.tavitHttpHeaders_, std::move(options));
        co_await platform::async::switch_to(main);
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
}

platform::async::Task<void> Addin::onControlAction(Addin* addin, std::uint64_t presentation,
                                                   std::string control,
                                                   std::optional<std::int64_t> /*documentWindowHash*/) {
    co_await addin->addinConnection_.waitUntilConnected();
    addin->log_.debug([&] {
        return "Ribbon action " + control + " for presentation " + std::to_string(presentation) + ".";
    });
}

void Addin::startScheduledUpdateChecks() {
    if (scheduledUpdateCheckTask_ || !services_.scope || !services_.main)
        return;
    scheduledUpdateCheckTask_ =
        services_.scope->spawn(*services_.main, runScheduledUpdateChecks(updater_, services_.clock));
}

platform::async::Task<void> Addin::runScheduledUpdateChecks(std::shared_ptr<updates::AddinUpdater> updater,
                                                            platform::async::Clock* clock) {
    updates::AddinUpdater& checks = *updater;
    co_await checks.runScheduledChecks(
        [clock](std::uint64_t nanoseconds) { return sleepOn(clock, nanoseconds); }, {});
}

updates::AddinUpdateRestartCoordinator& Addin::updateRestartCoordinator() {
    if (!updateRestartCoordinator_) {
        updateRestartCoordinator_ = std::make_unique<updates::AddinUpdateRestartCoordinator>(
            services_.updatePaths.stagedDirectory.parent_path());
    }
    return *updateRestartCoordinator_;
}

}  // namespace tavit::addin::core
