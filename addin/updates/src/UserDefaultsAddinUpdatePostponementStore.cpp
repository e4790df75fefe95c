/*
 * Keeps the end of an update postponement under a single settings key, where a missing entry means
 * that nothing is postponed. Reading, writing and clearing each hold the same lock throughout, so
 * they cannot interleave.
 */
#include "tavit/addin/updates/AddinUpdateStores.h"
#include "tavit/settings/SettingsValues.h"

namespace tavit::addin::updates {

std::optional<std::chrono::system_clock::time_point>
UserDefaultsAddinUpdatePostponementStore::postponedUntil() {
    const std::lock_guard<std::mutex> held(lock_);
    const std::optional<platform::settings::Json> stored = defaults_.object(kPostponedUpdateUntilKey);
    // date_from reads back what setPostponedUntil wrote through date_value.
    return stored ? platform::settings::date_from(*stored) : std::nullopt;
}

void UserDefaultsAddinUpdatePostponementStore::setPostponedUntil(std::chrono::system_clock::time_point date) {
    const std::lock_guard<std::mutex> held(lock_);
    defaults_.set(kPostponedUpdateUntilKey, platform::settings::date_value(date));
}

void UserDefaultsAddinUpdatePostponementStore::clearPostponement() {
    const std::lock_guard<std::mutex> held(lock_);
    defaults_.remove(kPostponedUpdateUntilKey);
}

}  // namespace tavit::addin::updates
