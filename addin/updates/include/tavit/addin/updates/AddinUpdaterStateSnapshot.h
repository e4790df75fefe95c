// A copy of the updater's observable state, taken on the updater's actor and handed out, so that the
// add-in core reads consistent values without touching the actor's fields.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tavit/addin/models/AddinUpdateState.h"

namespace tavit::addin::updates {

struct AddinUpdaterStateSnapshot {
    std::string state;
    std::optional<std::string> pendingUpdate;
    std::optional<std::string> latestVersion;
    std::optional<std::int64_t> latestBuild;
    std::optional<std::string> lastError;
    bool isUpdatesCheckerEnabled = false;
    // Seconds.
    double postponeUpdateInterval = 0;
    std::optional<std::chrono::system_clock::time_point> postponedUntil;
    std::string appcastURL;

    // The snapshot records a postponement only while it is in force, so its presence is the answer.
    bool isPostponed() const { return postponedUntil.has_value(); }

    friend bool operator==(const AddinUpdaterStateSnapshot&, const AddinUpdaterStateSnapshot&) = default;
};

// The update state the web pages receive: the snapshot's values, with "latestVersion", "latestBuild",
// "lastError" and "postponedUntil" null when absent, and "pendingUpdate" left out when absent.
models::AddinUpdateState addinUpdateState(const AddinUpdaterStateSnapshot& snapshot);

}  // namespace tavit::addin::updates
