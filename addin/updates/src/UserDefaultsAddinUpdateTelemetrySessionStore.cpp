#include "tavit/addin/updates/AddinUpdateStores.h"
#include "tavit/common/records/DecodingError.h"
#include "tavit/settings/SettingsValues.h"

namespace tavit::addin::updates {

std::optional<AddinUpdateTelemetrySession> UserDefaultsAddinUpdateTelemetrySessionStore::loadSession() {
    const std::lock_guard<std::mutex> held(lock_);
    const std::optional<platform::settings::Json> stored = defaults_.object(kTelemetrySessionKey);
    if (!stored)
        return std::nullopt;
    const std::optional<std::string> data = platform::settings::data_from(*stored);
    if (!data)
        return std::nullopt;
    try {
        return decodeAddinUpdateTelemetrySession(*data);
    } catch (const common::DecodingError&) {
        // A session of another layout or damaged data counts as none; the next save replaces it.
        return std::nullopt;
    }
}

void UserDefaultsAddinUpdateTelemetrySessionStore::saveSession(const AddinUpdateTelemetrySession& session) {
    const std::lock_guard<std::mutex> held(lock_);
    std::string data;
    try {
        data = encodeAddinUpdateTelemetrySession(session);
    } catch (const common::Json::type_error&) {
        // Text that is not UTF-8 (a version from the feed) has no JSON form: the stored session stays.
        return;
    }
    defaults_.set(kTelemetrySessionKey, platform::settings::data_value(data));
}

void UserDefaultsAddinUpdateTelemetrySessionStore::clearSession() {
    const std::lock_guard<std::mutex> held(lock_);
    defaults_.remove(kTelemetrySessionKey);
}

}  // namespace tavit::addin::updates
