// The updater actor as the add-in controller makes and drives it: its configuration, the values the
// controller hands it (phased-rollout group, telemetry sink) and the loop of scheduled checks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/updates/AddinUpdatePaths.h"
#include "tavit/async/Task.h"
#include "tavit/common/telemetry/IntegrationUpdateTelemetryEvent.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::updates {

class AddinUpdater {
  public:
    struct Configuration {
        std::string appcastURL;
        // The per-user package request of the stager.
        std::string addinServiceURL;
        std::int64_t currentBuild = 0;
        std::string currentVersion;
        std::string currentPowerPointVersion;
        std::map<std::string, std::string> requestHeaders;
        AddinUpdatePaths paths;
    };

    using TelemetrySink =
        std::function<platform::async::Task<void>(common::telemetry::IntegrationUpdateTelemetryEvent)>;
    using Sleep = std::function<platform::async::Task<void>(std::chrono::duration<double>)>;

    static constexpr std::chrono::duration<double> kDefaultScheduledCheckInterval{86400.0};

    explicit AddinUpdater(Configuration configuration,
                          platform::log::Logger log = platform::log::Logger("AddinUpdater"));

    const Configuration& configuration() const { return configuration_; }

    // Written by the controller at connection.
    std::optional<int> phasedUpdateGroup;
    TelemetrySink telemetry;

    // One update check.
    platform::async::Task<void> checkForUpdates();
    // How many checks have started in this process.
    int checksStarted() const { return checksStarted_; }

    // Checks, calls `afterCheck`, sleeps the scheduled interval, and again, until the task is cancelled.
    static platform::async::Task<void> runScheduledChecks(std::shared_ptr<AddinUpdater> updater, Sleep sleep,
                                                          std::function<void()> afterCheck);

  private:
    platform::log::Logger log_;
    Configuration configuration_;
    int checksStarted_ = 0;
};

}  // namespace tavit::addin::updates
