/*
 * Converts an updater snapshot into the AddinUpdateState model, placing most values in a JSON
 * policy map. Optional values that are unset stay in the map as null, so the set of keys is the
 * same for every snapshot.
 */
#include "tavit/addin/updates/AddinUpdaterStateSnapshot.h"

namespace tavit::addin::updates {

namespace {

using common::JSONValue;

// Calls make only when a value is present; make must return a JSONValue so that both branches
// agree.
template <class T, class Make>
JSONValue orNull(const std::optional<T>& value, Make make) {
    return value ? make(*value) : JSONValue::null();
}

}  // namespace

models::AddinUpdateState addinUpdateState(const AddinUpdaterStateSnapshot& snapshot) {
    models::AddinUpdateState state;
    state.isAdminRequired = false;
    state.pendingUpdate = snapshot.pendingUpdate;
    state.isUpdatesCheckerEnabled = snapshot.isUpdatesCheckerEnabled;
    state.updatePolicies = {
        {"appcastUrl", JSONValue::string(snapshot.appcastURL)},
        {"latestVersion", orNull(snapshot.latestVersion, &JSONValue::string)},
        {"latestBuild", orNull(snapshot.latestBuild, &JSONValue::integer)},
        {"lastError", orNull(snapshot.lastError, &JSONValue::string)},
        {"postponeUpdateInterval", JSONValue::floating(snapshot.postponeUpdateInterval)},
        {"postponedUntil", orNull(snapshot.postponedUntil,
                                  [](std::chrono::system_clock::time_point date) {
                                      // Writes the time as seconds since the clock's epoch,
                                      // keeping fractions: 1500 ms after it becomes 1.5.
                                      return JSONValue::floating(
                                          std::chrono::duration<double>(date.time_since_epoch()).count());
                                  })},
        {"state", JSONValue::string(snapshot.state)},
    };
    return state;
}

}  // namespace tavit::addin::updates
