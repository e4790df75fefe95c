// The two values the updater keeps in the settings store besides the preferences: the date until which a
// postponed update stays quiet, and the telemetry session of the update in flight, which outlives the
// PowerPoint restart of an update. The updater and the add-in core reach each store from their own
// context, so each store serialises its operations with a lock of its own.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "tavit/addin/updates/AddinUpdateTelemetrySession.h"
#include "tavit/settings/UserDefaults.h"

namespace tavit::addin::updates {

inline constexpr const char* kPostponedUpdateUntilKey = "TavitSUPostponedUpdateUntil";
inline constexpr const char* kTelemetrySessionKey = "TavitIntegrationUpdateTelemetrySession";

class AddinUpdatePostponementStoring {
  public:
    virtual ~AddinUpdatePostponementStoring() = default;
    // The stored date; none when the key holds no date.
    virtual std::optional<std::chrono::system_clock::time_point> postponedUntil() = 0;
    virtual void setPostponedUntil(std::chrono::system_clock::time_point date) = 0;
    virtual void clearPostponement() = 0;
};

class AddinUpdateTelemetrySessionStoring {
  public:
    virtual ~AddinUpdateTelemetrySessionStoring() = default;
    // None for a missing key, a value that is not data or data that is not a session.
    virtual std::optional<AddinUpdateTelemetrySession> loadSession() = 0;
    virtual void saveSession(const AddinUpdateTelemetrySession& session) = 0;
    virtual void clearSession() = 0;
};

class UserDefaultsAddinUpdatePostponementStore final : public AddinUpdatePostponementStoring {
  public:
    explicit UserDefaultsAddinUpdatePostponementStore(platform::settings::UserDefaults defaults)
        : defaults_(std::move(defaults)) {}

    std::optional<std::chrono::system_clock::time_point> postponedUntil() override;
    void setPostponedUntil(std::chrono::system_clock::time_point date) override;
    void clearPostponement() override;

  private:
    platform::settings::UserDefaults defaults_;
    std::mutex lock_;
};

class UserDefaultsAddinUpdateTelemetrySessionStore final : public AddinUpdateTelemetrySessionStoring {
  public:
    explicit UserDefaultsAddinUpdateTelemetrySessionStore(platform::settings::UserDefaults defaults)
        : defaults_(std::move(defaults)) {}

    std::optional<AddinUpdateTelemetrySession> loadSession() override;
    void saveSession(const AddinUpdateTelemetrySession& session) override;
    void clearSession() override;

  private:
    platform::settings::UserDefaults defaults_;
    std::mutex lock_;
};

}  // namespace tavit::addin::updates
