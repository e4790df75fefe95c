#include "tavit/addin/core/Addin.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "tavit/addin/core/AddinServiceEndpoints.h"
#include "tavit/async/SleepFor.h"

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

platform::async::Task<void> Addin::onConnection(Addin* addin, config::AddinInitializer /*init*/,
                                                HostInformation /*host*/,
                                                AddinRuntimeContext runtimeContext) {
    addin->runtimeContext_ = runtimeContext;
    co_await addin->updater_->loadStagedUpdateState();
    addin->startScheduledUpdateChecks();
    addin->addinConnection_.markConnected();
    co_return;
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
