#include "tavit/addin/core/Addin.h"

#include "tavit/addin/core/AddinServiceEndpoints.h"
#include "tavit/async/SleepFor.h"

namespace tavit::addin::core {

namespace {

common::environment::Bundle takeBundle(const Addin::Services& services) {
    return services.mainBundle;
}

platform::async::Task<void> sleepOn(platform::async::Clock* clock, std::chrono::duration<double> interval) {
    co_await platform::async::sleep_for(
        *clock, std::chrono::duration_cast<platform::async::Clock::duration>(interval));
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

    const std::string version = buildInfo_.marketingVersion + "." + std::to_string(buildInfo_.projectVersion);
    updater_ = std::make_shared<updates::AddinUpdater>(updates::AddinUpdater::Configuration{
        appcastUrl(envConfig_, services_.endpoints), addinServiceUrl(envConfig_, services_.endpoints),
        buildInfo_.projectVersion, version, powerpointBuildInfo_.version, tavitHttpHeaders_,
        services_.updatePaths});
}

Addin::~Addin() = default;

platform::async::Task<void> Addin::onConnection(Addin* addin, config::AddinInitializer /*init*/,
                                                HostInformation /*host*/,
                                                AddinRuntimeContext runtimeContext) {
    addin->runtimeContext_ = runtimeContext;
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
    co_await updates::AddinUpdater::runScheduledChecks(
        std::move(updater),
        [clock](std::chrono::duration<double> interval) { return sleepOn(clock, interval); }, {});
}

updates::AddinUpdateRestartCoordinator& Addin::updateRestartCoordinator() {
    if (!updateRestartCoordinator_) {
        updateRestartCoordinator_ = std::make_unique<updates::AddinUpdateRestartCoordinator>(
            services_.updatePaths.stagedDirectory.parent_path());
    }
    return *updateRestartCoordinator_;
}

}  // namespace tavit::addin::core
