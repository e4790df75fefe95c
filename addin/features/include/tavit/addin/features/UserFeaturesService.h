// The signed-in user's feature flags: fetched from the service after start-up and after every sign-in,
// kept in memory, dropped when the sign-in is deleted, and announced at every change through a callback
// and the notification "featureFlagsDidChange".
//
// Fetches and their stores run on the service's executor, which must be serial; readers on any thread
// see the old set or the new one whole. A fetch started before the latest sign-in or sign-out does not
// store its answer: it would bring back the flags of a user who is no longer signed in.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tavit/addin/models/FeatureFlags.h"
#include "tavit/addin/services/OAuth2RetryHandler.h"
#include "tavit/addin/services/TavitApiClient.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/log/Logger.h"
#include "tavit/notifications/NotificationCenter.h"

namespace tavit::addin::features {

inline constexpr std::string_view kFeatureFlagsDidChange = "featureFlagsDidChange";

class UserFeaturesService : public std::enable_shared_from_this<UserFeaturesService> {
  public:
    using FeatureFlagsMap = models::FeatureFlagsMap;
    using Callback = std::function<void(const std::optional<FeatureFlagsMap>&)>;

    // Every member but the logger is required, so that leaving one out does not compile.
    struct Options {
        platform::http::IoThread& io;
        // Where the API client's requests go.
        services::TavitApiClient::Service service;
        // Serial: the fetches started by a sign-in run here.
        platform::async::Executor& executor;
        platform::async::AsyncScope& scope;
        // Where the sign-in's changes are heard and the flags' changes announced.
        platform::notifications::NotificationCenter& notifications;
        platform::log::Logger log = platform::log::Logger("FeaturesService");
    };

    // Observes "authorizationSucceeded" and "authorizationDeleted" until destroyed. Call where the sign-in
    // client's user may be read (on the OAuth2 actor, or before the client runs anything).
    static std::shared_ptr<UserFeaturesService> make(
        std::shared_ptr<services::TavitForMacOAuth2Client> authService,
        std::map<std::string, std::string> httpHeaders, Options options);
    UserFeaturesService(const UserFeaturesService&) = delete;
    UserFeaturesService& operator=(const UserFeaturesService&) = delete;

    // Gives the API client its retry handler over the sign-in client (made on the OAuth2 actor); every
    // fetch fails until this has run.
    platform::async::Task<void> setUpAuthInterceptor();

    // The flags of the answer, or none when the fetch failed; stores nothing.
    platform::async::Task<std::optional<FeatureFlagsMap>> fetchFeatureFlags(
        std::string userId, std::string clusterId, std::optional<std::string> accountId);
    // Replaces the stored set whole (an empty map stays an empty map) and announces it.
    void updateFeatureFlags(FeatureFlagsMap flags);
    // The same, unless a sign-in or sign-out came after `generation` (authorizationGeneration() when the
    // fetch started); false when the set was dropped.
    bool updateFeatureFlags(FeatureFlagsMap flags, std::uint64_t generation);
    // Drops the stored set and announces that.
    void clearFeatureFlags();

    // Changes with every sign-in and sign-out.
    std::uint64_t authorizationGeneration() const { return generation_.load(); }

    std::optional<FeatureFlagsMap> featureFlags() const;
    // Told every new set, and none when the set is cleared, on the thread that changed it. It must not
    // change the flags itself.
    void setOnFeatureFlagsChanged(Callback callback);

    services::TavitApiClient& apiClient() { return apiClient_; }

    // Use make().
    UserFeaturesService(std::shared_ptr<services::TavitForMacOAuth2Client> authService,
                        std::map<std::string, std::string> httpHeaders, Options options);

  private:
    void onAuthorizationSucceeded(const platform::notifications::Notification& notification);
    void onAuthorizationDeleted(const platform::notifications::Notification& notification);
    void store(std::optional<FeatureFlagsMap> flags);
    static platform::async::Task<void> fetchAndStore(std::shared_ptr<UserFeaturesService> self,
                                                     std::string userId, std::string clusterId,
                                                     std::uint64_t generation);
    static platform::async::Task<void> forgetCluster(std::shared_ptr<UserFeaturesService> self);
    static platform::async::Task<std::shared_ptr<services::OAuth2RetryHandler>> makeHandler(
        std::shared_ptr<services::TavitForMacOAuth2Client> client);

    const platform::log::Logger log_;
    const std::shared_ptr<services::TavitForMacOAuth2Client> tfmAuth_;
    Options options_;
    services::TavitApiClient apiClient_;
    std::atomic<std::uint64_t> generation_{0};
    // Serialises the changes of the set with their announcements, so that they arrive in order.
    std::mutex changes_;
    mutable std::mutex flagsMutex_;
    std::shared_ptr<const FeatureFlagsMap> featureFlags_;
    Callback onFeatureFlagsChanged_;
    platform::notifications::ObserverToken succeeded_;
    platform::notifications::ObserverToken deleted_;
};

}  // namespace tavit::addin::features
