// The connection sequence: the identity logged, the sign-in client and with it telemetry and the
// account's feature flags, the staged update's state, the background clean-ups, the load event; the gate
// opens as its last step.
#include <cmath>
#include <exception>

#include "tavit/addin/core/Addin.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/telemetry/TavitApiTelemetryDestination.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/common/logmeta/ErrorText.h"
#include "tavit/common/officeregistry/OfficeRegistryError.h"
#include "tavit/common/telemetry/FileTelemetryDestination.h"
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"

namespace tavit::addin::core {

namespace {

// Used when no computer id can be had, so that the log, the update group and telemetry still get a
// text. Computers without an id therefore all share one update group.
constexpr const char* kZeroComputerId = "00000000-0000-0000-0000-000000000000";

// The patch number is written even when it is zero: 14, 2, 0 gives "14.2.0".
std::string osVersionText(const platform::system::OperatingSystemVersion& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.patch);
}

// The switch has no default, so a compiler can warn when a new context is not handled. The bundle
// cases leave it for the shared return below.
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

// Independent of runtimeKind: dylibLastKnownGood is logged as "dylib" from "LastKnownGoodState",
// bundleDefault as "bundle" from "default".
std::string_view runtimeSource(AddinRuntimeContext context) {
    return context == AddinRuntimeContext::dylibLastKnownGood ||
                   context == AddinRuntimeContext::bundleLastKnownGood
               ? "LastKnownGoodState"
               : "default";
}

// Keeps each flag's name and value and drops the rest. An empty map stays an empty map, which is
// not the same as the nullopt passed on when there are no flags at all.
updates::AccountFeatureFlags accountFlags(const models::FeatureFlagsMap& flags) {
    updates::AccountFeatureFlags account;
    for (const auto& [name, flag] : flags)
        account.emplace(name, flag.value);
    return account;
}

}  // namespace

// Having no id and failing to read one end alike, in the zero id. Only OfficeRegistryError is
// caught; another exception passes to the caller. An id that is present but empty is returned as
// it stands.
std::string Addin::readComputerId() const {
    try {
        const std::optional<std::string> id = registeredComputerId_();
        if (id)
            return *id;
    } catch (const common::officeregistry::OfficeRegistryError&) {
        // The database refused the read (access denied, or busy): the zero id, as for none.
    }
    return kZeroComputerId;
}

// The computer id is handed in rather than read again, so the log names the same id as telemetry
// and the update group. onConnection sets runtimeContext_ before it calls this; otherwise the
// default dylib context would be logged.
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

// Builds one client with two destinations, the service's API and files under logsRoot_. An empty
// `userId` is allowed and means that nobody is signed in. The client is given the addresses of the
// pool and the scope, so both must outlive it.
std::shared_ptr<common::telemetry::TelemetryClient> Addin::makeTelemetryClient(
    platform::http::IoThread& io, const std::string& computerId,
    const std::optional<std::string>& userId) const {
    const std::string version = buildInfo_.marketingVersion + "." + std::to_string(buildInfo_.projectVersion);
    services::TavitApiClient::Service service{envConfig_, required_.endpoints.serviceApi,
                                              required_.endpoints.trust};
    auto apiClient = std::make_shared<const services::TavitApiClient>(service, io, tavitHttpHeaders_);
    common::telemetry::TelemetryClient::Destinations destinations{
        std::make_shared<const telemetry::TavitApiTelemetryDestination>(std::move(apiClient)),
        std::make_shared<const common::telemetry::FileTelemetryDestination>(common::logmeta::Component::addin,
                                                                            logsRoot_)};
    return common::telemetry::TelemetryClient::make(
        std::move(destinations), "integrations-pp-addin",
        common::telemetry::TelemetryAppEventsCommonData{"mac", version, computerId, instanceId_},
        common::telemetry::TelemetryTrackingEventsCommonData{"powerpoint-addin-mac", std::nullopt,
                                                             instanceId_, userId, std::nullopt},
        common::telemetry::TelemetryTrackingEventsUserData{version, computerId, osVersionText(osVersion_)},
        {&required_.pool, &required_.scope});
}

// Hops between two executors: the sign-in objects are made on the sign-in actor's strand, and
// their results are stored in the Addin only after the switch back to main. The coroutine holds
// the Addin by plain pointer across its suspensions, so the Addin must live until it ends.
platform::async::Task<void> Addin::onConnection(Addin* addin, config::AddinInitializer /*init*/,
                                                HostInformation host, AddinRuntimeContext runtimeContext) {
    Addin& self = *addin;
    platform::async::Executor& main = self.required_.main;
    // Both features may be absent. Without sign-in there is no telemetry client and no feature
    // flags, but the remaining steps still run and the gate still opens.
    const SignInFeature* signIn = self.features_.find<SignInFeature>();
    const CrashReportingFeature* crashReporting = self.features_.find<CrashReportingFeature>();
    // Stored before logIdentity, which reads the context from the member.
    self.runtimeContext_ = runtimeContext;
    const std::string computerId = self.readComputerId();
    const CrashFlags crash = crashReporting ? crashReporting->crashFlags() : CrashFlags{};
    self.logIdentity(host, computerId);

    // Set before startScheduledUpdateChecks, so that the first scheduled check already has this
    // computer's group.
    co_await self.updater_->setPhasedUpdateGroup(phasedUpdateGroup(computerId));

    if (crash.sdkCrashedOnStart)
        self.log_.warning("Detected crash in Sentry SDK in previous app run.");
    if (crash.crashedLastRun)
        self.log_.warning("Detected crash in Tavit Add-in in previous app run.");

    // Declared outside the sign-in block because the feature flags further down need the same
    // user; it stays empty without sign-in.
    std::optional<services::TavitUserDetails> user;
    if (signIn) {
        platform::async::Strand& actor = signIn->actor.executor();
        co_await platform::async::switch_to(actor);
        TAVIT_CHECK_ON(actor);
        services::TavitOAuth2Context context = signIn->context;
        // Breaks a circle: the sign-in client wants a telemetry client, but that one is made with
        // the user id only the sign-in client can give. The callback therefore looks into
        // signInTelemetry_ at each call and returns null until the client is stored there below.
        // The weak reference keeps the callback from prolonging the holder's life.
        context.telemetryClient = [telemetry = std::weak_ptr(self.signInTelemetry_)] {
            const auto current = telemetry.lock();
            return current ? current->load() : nullptr;
        };
        auto client = services::TavitForMacOAuth2Client::make(signIn->actor, self.tavitHttpHeaders_,
                                                              std::move(context));
        co_await platform::async::switch_to(main);
        TAVIT_CHECK_ON(main);
        self.oAuth2_ = client;
        // Awaited before authorizedUser() is asked, so that the answer takes in what was loaded.
        co_await client->loadStored();
        co_await platform::async::switch_to(actor);
        TAVIT_CHECK_ON(actor);
        // Read on the actor into a local, which main can then use without another switch.
        user = client->authorizedUser();
        co_await platform::async::switch_to(main);
        TAVIT_CHECK_ON(main);

        // Made even when nobody is signed in; the user id is then empty.
        self.telemetryClient_ =
            self.makeTelemetryClient(signIn->io, computerId, user ? user->userId : std::nullopt);
        // From here on the callback given to the sign-in client above returns this client instead
        // of null.
        self.signInTelemetry_->store(self.telemetryClient_);
        // Weak, so that the updater's sink does not keep the telemetry client alive. Once the
        // client is gone, the lock gives null and trackUpdate drops the event.
        std::weak_ptr<common::telemetry::TelemetryClient> telemetry = self.telemetryClient_;
        // Named, not a lambda converted inside the co_await expression: gcc 12 destroys that temporary
        // twice, releasing the telemetry client's weak count once too often, so that its memory is freed
        // while the updater's sink still points at it.
        updates::AddinUpdater::TelemetrySender sink = [telemetry](updates::AddinUpdater::Event event) {
            return trackUpdate(telemetry.lock(), std::move(event));
        };
        // Handed over before loadStagedUpdateState, so that an event sent while the state loads
        // already has somewhere to go.
        co_await self.updater_->setTelemetry(std::move(sink));
    }

    co_await self.updater_->loadStagedUpdateState();

    // The sign-in client exists only with the sign-in feature.
    if (self.oAuth2_ && signIn) {
        features::UserFeaturesService::Options options{
            .io = signIn->io,
            .service = {self.envConfig_, self.required_.endpoints.serviceApi, self.required_.endpoints.trust},
            .executor = main,
            .scope = self.required_.scope,
            .notifications = signIn->context.notifications};
        platform::async::Strand& actor = signIn->actor.executor();
        co_await platform::async::switch_to(actor);
        TAVIT_CHECK_ON(actor);
        auto service =
            features::UserFeaturesService::make(self.oAuth2_, self.tavitHttpHeaders_, std::move(options));
        co_await platform::async::switch_to(main);
        TAVIT_CHECK_ON(main);
        // Awaited before the first fetch of flags below, so that the interceptor is in place for
        // it.
        co_await service->setUpAuthInterceptor();
        // The callback outlives this block inside the service, so it holds the updater weakly. The
        // scope and the main executor are held by plain pointer and must outlive the service.
        std::weak_ptr<updates::AddinUpdater> updater = self.updater_;
        platform::async::AsyncScope* scope = &self.required_.scope;
        platform::async::Executor* mainExecutor = &main;
        // Registered before the first fetch, so that the flags it brings can reach the updater
        // too.
        service->setOnFeatureFlagsChanged(
            [updater, scope, mainExecutor](const std::optional<models::FeatureFlagsMap>& flags) {
                // Stays empty when the service reports no flags, so the updater can tell that from
                // an account whose map is merely empty.
                std::optional<updates::AccountFeatureFlags> account;
                if (flags)
                    account = accountFlags(*flags);
                // The callback is an ordinary function and cannot await, so the hand-over is
                // spawned on main. The task owns the updater until it is done.
                if (auto target = updater.lock())
                    scope->spawn(*mainExecutor, handFlagsToUpdater(std::move(target), std::move(account)));
            });
        // Must be set before fetchFeatureFlags, which takes the service from this member.
        self.userFeatures_ = service;
        // The fetch needs both ids, so a user with only one of them gets none here. It is awaited,
        // so it has ended before the scheduled update checks start.
        if (user && user->userId && user->clusterId)
            co_await fetchFeatureFlags(addin, *user->userId, *user->clusterId);
    }

    // Spawned on the pool and not awaited: the file work neither blocks main nor delays the gate.
    self.required_.scope.spawn(self.required_.pool, cleanOldLogFiles());
    // The pointer is null without the images cache feature. The task gets its own shared reference
    // to the cache.
    if (self.interactionImagesCache_)
        self.required_.scope.spawn(main, updateImagesCache(self.interactionImagesCache_));
    // Started only once the update group, the telemetry sink and the staged state are in place,
    // since a check may use them.
    self.startScheduledUpdateChecks();

    const double now = self.required_.absoluteTime();
    // The clock counts seconds, hence the factor: from 12.5 to 13.75 is 1250 ms, logged as
    // "1250.0". The time runs from the constructor, so it includes the waits for sign-in and flags
    // above.
    const double elapsed = (now - self.loadingStarted_) * 1000;
    self.log_.debug("Loading the addin took " + loadTimeText(elapsed) + " ms.");
    self.required_.scope.spawn(main, sendLoadEvent(addin, crash, elapsed));

    // Whoever waits at the gate finds the sign-in client, telemetry client and features service
    // already set, when the sign-in feature is present.
    self.addinConnection_.markConnected();
}

// Takes the client as a shared pointer, which keeps it alive until the event is sent. With a null
// client the event is dropped silently.
platform::async::Task<void> Addin::trackUpdate(std::shared_ptr<common::telemetry::TelemetryClient> telemetry,
                                               updates::AddinUpdater::Event event) {
    if (telemetry)
        co_await telemetry->trackIntegrationUpdate(std::move(event));
}

// The ids are taken by value, so they live in the coroutine's own frame while the fetch is
// suspended.
platform::async::Task<void> Addin::fetchFeatureFlags(Addin* addin, std::string userId,
                                                     std::string clusterId) {
    // A reference of its own keeps the service alive across the await, even if the member changes
    // meanwhile.
    std::shared_ptr<features::UserFeaturesService> service = addin->userFeatures_;
    // Read before the fetch and handed back with its result, so that flags fetched under an
    // earlier authorization can be recognised. Read afterwards, it would already be the new
    // generation and hide the change. A fetch that yields nothing leaves the present flags alone.
    const std::uint64_t generation = service->authorizationGeneration();
    std::optional<models::FeatureFlagsMap> flags =
        co_await service->fetchFeatureFlags(std::move(userId), std::move(clusterId), std::nullopt);
    // A sign-out during the fetch must not bring the old user's flags back.
    if (flags)
        service->updateFeatureFlags(std::move(*flags), generation);
}

// The parameter owns the updater for the length of the call, so the caller may let go of its
// reference as soon as this is spawned.
platform::async::Task<void> Addin::handFlagsToUpdater(std::shared_ptr<updates::AddinUpdater> updater,
                                                      std::optional<updates::AccountFeatureFlags> flags) {
    co_await updater->updateFeatureFlags(std::move(flags));
}

platform::async::Task<void> Addin::updateImagesCache(
    std::shared_ptr<imagescache::ImagesCacheInterface> cache) {
    co_await cache->updateCache();
}

// A coroutine only so that it can be spawned; it never suspends on its own work. It uses nothing
// of the Addin, so it may run on any thread.
platform::async::Task<void> Addin::cleanOldLogFiles() {
    common::logging::LoggingSetup::cleanOldLogFiles(common::logmeta::Component::addin, 21);
    co_return;
}

// The elapsed time is passed in as measured, so a delay before this task runs does not lengthen
// it.
platform::async::Task<void> Addin::sendLoadEvent(Addin* addin, CrashFlags crash, double elapsed) {
    addin->trackAddinLoad(crash.crashedLastRun, crash.sdkCrashedOnStart, elapsed);
    co_return;
}

// Does nothing without a telemetry client, as when the sign-in feature is absent.
void Addin::trackAddinLoad(bool addinCrashed, bool sdkCrashed, double elapsedMilliseconds) {
    if (!telemetryClient_)
        return;
    using common::JSONValue;
    const std::optional<std::string> architecture = required_.systemInfo.machine_name();
    common::telemetry::TelemetryClient::CustomData data;
    data.emplace("addin_crashed", JSONValue::boolean(addinCrashed));
    // An unknown architecture is sent as null, so the key is there either way.
    data.emplace("architecture", architecture ? JSONValue::string(*architecture) : JSONValue::null());
    // The cast cuts off the fraction where the log line rounds: 1234.9 ms is sent as 1234 but
    // logged as "1235.0".
    data.emplace("elapsed_time", JSONValue::integer(static_cast<std::int64_t>(elapsedMilliseconds)));
    data.emplace("sentry_crashed", JSONValue::boolean(sdkCrashed));
    data.emplace("os_culture", JSONValue::string(required_.systemInfo.locale_identifier()));
    data.emplace("os_version", JSONValue::string(osVersionText(osVersion_)));
    // Build and version come from PowerPoint's own bundle, whereas logIdentity logs what the host
    // information says.
    data.emplace("pp_build", JSONValue::integer(powerpointBuildInfo_.build));
    data.emplace("pp_version", JSONValue::string(powerpointBuildInfo_.version));
    common::telemetry::TelemetryTrackingEvents::Initialization event;
    event.payloadVersion = 6;
    event.component = "addin";
    event.status = common::telemetry::TelemetryTrackingEvents::Initialization::Status::success;
    telemetryClient_->track(std::move(event), std::move(data));
}

}  // namespace tavit::addin::core
