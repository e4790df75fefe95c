/*
 * Turns sign-in notifications into a stored set of feature flags. A sign-in takes a new generation
 * number and spawns a fetch on the service's executor; the answer is stored only if that number is
 * still the latest. A sign-out advances the number too, clears the set at once and queues the
 * reset of the API client's cluster. Each change of the set goes through one private step that
 * swaps it, then calls the callback, then posts the notification, with the lock on changes held
 * throughout.
 */
#include "tavit/addin/features/UserFeaturesService.h"

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::features {

namespace async = platform::async;
using services::TavitUserDetails;

namespace {

// The user of an "authorizationSucceeded", however the poster wrapped it.
std::optional<TavitUserDetails> authorizedUser(const platform::notifications::Notification& notification) {
    if (const auto* user = notification.info<TavitUserDetails>("authorizedUser")) {
        return *user;
    }
    // An empty optional comes back as none, so the caller treats it just like a notification
    // without a user.
    if (const auto* user = notification.info<std::optional<TavitUserDetails>>("authorizedUser")) {
        return *user;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<UserFeaturesService> UserFeaturesService::make(
    std::shared_ptr<services::TavitForMacOAuth2Client> authService,
    std::map<std::string, std::string> httpHeaders, Options options) {
    auto service = std::make_shared<UserFeaturesService>(std::move(authService), std::move(httpHeaders),
                                                         std::move(options));
    // The observers hold only a weak pointer, so being registered does not keep the service alive;
    // the lock in each keeps it alive while its handler runs. They are added here because the
    // constructor has no shared owner yet to take a weak pointer from.
    std::weak_ptr<UserFeaturesService> weak = service;
    auto& center = service->options_.notifications;
    service->succeeded_ = center.add_observer(std::string(services::kAuthorizationSucceeded), nullptr,
                                              [weak](const platform::notifications::Notification& note) {
                                                  if (auto strong = weak.lock()) {
                                                      strong->onAuthorizationSucceeded(note);
                                                  }
                                              });
    service->deleted_ = center.add_observer(std::string(services::kAuthorizationDeleted), nullptr,
                                            [weak](const platform::notifications::Notification& note) {
                                                if (auto strong = weak.lock()) {
                                                    strong->onAuthorizationDeleted(note);
                                                }
                                            });
    return service;
}

// The order of the members matters: the logger is copied before the options are moved away, and
// the API client is built from the stored options, not from the emptied parameter.
UserFeaturesService::UserFeaturesService(std::shared_ptr<services::TavitForMacOAuth2Client> authService,
                                         std::map<std::string, std::string> httpHeaders, Options options)
    : log_(options.log),
      tfmAuth_(std::move(authService)),
      options_(std::move(options)),
      apiClient_(options_.service, options_.io, std::move(httpHeaders)) {
    // A user who is already signed in gives the client its cluster now, but no fetch starts from
    // here.
    if (tfmAuth_ && tfmAuth_->authorizedUser()) {
        apiClient_.clusterId = tfmAuth_->authorizedUser()->clusterId;
    }
}

async::Task<std::shared_ptr<services::OAuth2RetryHandler>> UserFeaturesService::makeHandler(
    std::shared_ptr<services::TavitForMacOAuth2Client> client) {
    // The hop comes first because the handler must be constructed on the sign-in client's actor.
    co_await async::switch_to(client->actor().executor());
    TAVIT_CHECK_ON(client->actor().executor());
    co_return std::make_shared<services::OAuth2RetryHandler>(std::move(client));
}

async::Task<void> UserFeaturesService::setUpAuthInterceptor() {
    // The handler and its loader are made where the OAuth2 objects live; the caller resumes on its own
    // executor before the client takes it.
    apiClient_.authInterceptor = co_await makeHandler(tfmAuth_);
}

async::Task<std::optional<UserFeaturesService::FeatureFlagsMap>> UserFeaturesService::fetchFeatureFlags(
    std::string userId, std::string clusterId, std::optional<std::string> accountId) {
    log_.info("Fetching feature flags for user: " + platform::text::quote(userId));
    apiClient_.clusterId = std::move(clusterId);
    std::optional<models::FeatureFlagsEvalResponse> response =
        co_await apiClient_.getUserFeatureFlags(userId, std::move(accountId));
    // None means failure only. An answer without flags goes on as an empty map, which is stored
    // like any other set.
    if (!response) {
        log_.warning("Failed to fetch feature flags for user: " + platform::text::quote(userId));
        co_return std::nullopt;
    }
    const std::string count = std::to_string(response->flags.size());
    log_.info("Successfully fetched " + count + " feature flags.");
    co_return std::move(response->flags);
}

void UserFeaturesService::updateFeatureFlags(FeatureFlagsMap flags) {
    std::lock_guard changes(changes_);
    store(std::move(flags));
}

bool UserFeaturesService::updateFeatureFlags(FeatureFlagsMap flags, std::uint64_t generation) {
    std::lock_guard changes(changes_);
    // Checked under the lock a sign-out's clear also takes: no clear can come between check and store.
    if (generation != generation_.load()) {
        // For example, a fetch started at generation 1 and answered after a sign-out has made it 2
        // ends here, with nothing stored or announced.
        return false;
    }
    store(std::move(flags));
    return true;
}

void UserFeaturesService::clearFeatureFlags() {
    std::lock_guard changes(changes_);
    log_.info("Clearing feature flags.");
    store(std::nullopt);
}

// Callers hold the lock on changes, so two changes cannot swap their announcements. A callback
// that updated or cleared the flags would wait for that same lock and never return.
void UserFeaturesService::store(std::optional<FeatureFlagsMap> flags) {
    Callback callback;
    {
        std::lock_guard lock(flagsMutex_);
        // The test is on the optional, not on the map, so an empty map still gets a pointer and
        // only none gives null. A new map is made each time, so a reader holding the old pointer
        // keeps an unchanged set.
        featureFlags_ = flags ? std::make_shared<const FeatureFlagsMap>(*flags) : nullptr;
        // Copied under the lock and called after it is released, so the callback may itself read
        // the flags or replace the callback.
        callback = onFeatureFlagsChanged_;
    }
    if (callback) {
        callback(flags);
    }
    options_.notifications.post(std::string(kFeatureFlagsDidChange), this);
}

std::optional<UserFeaturesService::FeatureFlagsMap> UserFeaturesService::featureFlags() const {
    std::shared_ptr<const FeatureFlagsMap> current;
    {
        std::lock_guard lock(flagsMutex_);
        // Only the pointer is copied under the lock; the map is copied after it, while this
        // pointer keeps the set alive even if a change replaces it meanwhile.
        current = featureFlags_;
    }
    if (!current) {
        return std::nullopt;
    }
    return *current;
}

void UserFeaturesService::setOnFeatureFlagsChanged(Callback callback) {
    std::lock_guard lock(flagsMutex_);
    onFeatureFlagsChanged_ = std::move(callback);
}

void UserFeaturesService::onAuthorizationSucceeded(
    const platform::notifications::Notification& notification) {
    // Advanced before the user is checked, so even a sign-in without the needed ids makes earlier
    // fetches stale. The first sign-in takes 1.
    const std::uint64_t generation = ++generation_;
    const std::optional<TavitUserDetails> user = authorizedUser(notification);
    if (!user || !user->userId || !user->clusterId) {
        log_.warning("Unable to fetch feature flags: user ID or cluster ID is missing.");
        return;
    }
    // The task owns a shared pointer to the service, which therefore outlives the fetch.
    options_.scope.spawn(options_.executor,
                         fetchAndStore(shared_from_this(), *user->userId, *user->clusterId, generation));
}

async::Task<void> UserFeaturesService::fetchAndStore(std::shared_ptr<UserFeaturesService> self,
                                                     std::string userId, std::string clusterId,
                                                     std::uint64_t generation) {
    std::optional<FeatureFlagsMap> flags =
        co_await self->fetchFeatureFlags(std::move(userId), std::move(clusterId), std::nullopt);
    // A failed fetch leaves the stored set as it was and announces nothing.
    if (flags) {
        self->updateFeatureFlags(std::move(*flags), generation);
    }
}

void UserFeaturesService::onAuthorizationDeleted(const platform::notifications::Notification&) {
    // Must come before the clear. The other way round, an older fetch could pass its check between
    // the two and put the signed-out user's flags back.
    ++generation_;
    // The API client is the executor's: its cluster is forgotten there, before any later fetch runs.
    options_.scope.spawn(options_.executor, forgetCluster(shared_from_this()));
    // Runs right here rather than on the executor, so the flags are gone before this handler
    // returns.
    clearFeatureFlags();
}

async::Task<void> UserFeaturesService::forgetCluster(std::shared_ptr<UserFeaturesService> self) {
    self->apiClient_.clusterId.reset();
    co_return;
}

}  // namespace tavit::addin::features
