/*
 * Ties one presentation to a REST client and to an OAuth2 client whose resource follows the event
 * the presentation is connected to. Instances come from make, which prepares the OAuth2 client on
 * its actor, wires the results into the REST client and only then listens for sign-in and
 * sign-out. The context's own work belongs to the main actor, while OAuth2 client state is touched
 * after a switch to the OAuth2 actor. Follow-up tasks hold a weak reference or just the objects
 * they need; requests keep the whole context alive until they finish.
 */
#include "tavit/addin/core/PresentationContext.h"

#include <chrono>
#include <utility>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/services/OAuth2RetryHandler.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/system/Ulid.h"

namespace tavit::addin::core {

namespace async = platform::async;
using oauth2::OAuth2Actor;
using platform::notifications::Notification;
using services::OAuth2Resource;
using services::TavitForMacOAuth2Client;
using services::TavitPowerPointAddinOAuth2Client;

namespace {

// A null handler selects the logger constructor that takes only a label, so callers can pass the
// optional handler through unchecked.
platform::log::Logger logger(std::string label, const std::shared_ptr<platform::log::LogHandler>& handler) {
    return handler ? platform::log::Logger(std::move(label), handler)
                   : platform::log::Logger(std::move(label));
}

}  // namespace

// Carries what was built or read on the OAuth2 actor back to make, which does the assigning to the
// context. The cluster ID stays empty when nobody is signed in.
struct PresentationContext::ActorSetUp {
    std::shared_ptr<TavitPowerPointAddinOAuth2Client> client;
    std::shared_ptr<services::OAuth2RetryHandler> retryHandler;
    std::optional<std::string> clusterId;
};

// The order of initialization matters: log_ reads the services parameter before it is moved from,
// and apiClient_ reads the services_ and httpHeaders_ members after they are filled. Members are
// initialized in the order of their declaration, so reordering them in the class can break this.
PresentationContext::PresentationContext(Key, models::PresentationId presentationId,
                                         std::shared_ptr<TavitForMacOAuth2Client> tfmAuth,
                                         std::map<std::string, std::string> httpHeaders, Services services,
                                         const views::PowerPointViewUtils& views)
    : log_(logger("PresentationContext", services.logHandler)),
      presentationId_(presentationId),
      tfmAuth_(std::move(tfmAuth)),
      httpHeaders_(std::move(httpHeaders)),
      services_(std::move(services)),
      views_(views),
      apiClient_(services_.api, services_.io, httpHeaders_, std::nullopt,
                 logger("TavitApiClient", services_.logHandler)) {}

PresentationContext::~PresentationContext() = default;

async::Task<std::shared_ptr<PresentationContext>> PresentationContext::make(
    models::PresentationId presentationId, std::shared_ptr<TavitForMacOAuth2Client> tfmAuth,
    std::map<std::string, std::string> httpHeaders, Services services,
    const views::PowerPointViewUtils& views) {
    // The context must be owned by a shared pointer before the set-up continues, because it is
    // handed out as the client's delegate and weak_from_this is used later. Neither is possible
    // from within the constructor.
    auto context = std::make_shared<PresentationContext>(Key{}, presentationId, std::move(tfmAuth),
                                                         std::move(httpHeaders), std::move(services), views);
    ActorSetUp setUp = co_await setUpOnActor(context);
    context->addinOAuth2Client_ = std::move(setUp.client);
    // Every request of this REST client carries the presentation client's token and is retried once
    // after re-authorizing on a 401.
    context->apiClient_.authInterceptor = std::move(setUp.retryHandler);
    context->apiClient_.clusterId = std::move(setUp.clusterId);
    // Comes last because a sign-out notification uses addinOAuth2Client_ and the cluster ID;
    // observing earlier could let one arrive while the client is still null, or have its cleared
    // cluster overwritten by the assignment above.
    context->observeAuthorization();
    co_return context;
}

async::Task<PresentationContext::ActorSetUp> PresentationContext::setUpOnActor(
    std::shared_ptr<PresentationContext> context) {
    async::Strand& actor = context->services_.actor.executor();
    co_await async::switch_to(actor);
    TAVIT_CHECK_ON(actor);
    ActorSetUp setUp;
    setUp.client = TavitPowerPointAddinOAuth2Client::make(context->services_.actor, context->httpHeaders_,
                                                          context->services_.oauth2);
    setUp.retryHandler = std::make_shared<services::OAuth2RetryHandler>(
        setUp.client, logger("OAuth2RetryHandler", context->services_.logHandler));
    // The signed-in user is the sign-in client's state, readable only here.
    if (const auto& user = context->tfmAuth_->authorizedUser()) {
        setUp.clusterId = user->clusterId;
    }
    setUp.client->delegate = context;
    co_return setUp;
}

void PresentationContext::observeAuthorization() {
    // The blocks capture a weak pointer, so an observer does not keep the context alive. The
    // executor and the scope are captured as plain pointers because they are needed before it is
    // known whether the context still exists; both must outlive the observers.
    std::weak_ptr<PresentationContext> weak = weak_from_this();
    async::Executor* main = &services_.main;
    async::AsyncScope* scope = &services_.scope;
    // The sign-in posts on the OAuth2 actor: the blocks only start a main-actor task, which finds the
    // context gone once the manager has dropped it.
    for (const std::string_view name : {services::kAuthorizationDeleted, services::kAuthorizationSucceeded}) {
        notificationObservers_.push_back(services_.notifications.add_observer(
            std::string(name), nullptr, [weak, main, scope](const Notification& notification) {
                scope->spawn(*main, deliver(weak, notification));
            }));
    }
}

// Takes its arguments by value, since the task runs after the notification block has returned and
// its reference is no longer valid. The names registered are just two, so whatever is not a
// deletion is a success.
async::Task<void> PresentationContext::deliver(std::weak_ptr<PresentationContext> context,
                                               Notification notification) {
    const std::shared_ptr<PresentationContext> strong = context.lock();
    if (!strong) {
        co_return;
    }
    if (notification.name == services::kAuthorizationDeleted) {
        strong->onAuthorizationDeleted(notification);
    } else {
        strong->onAuthorizationSucceeded(notification);
    }
}

bool PresentationContext::loadTavitData() {
    const std::optional<models::HostPresentation> data =
        services_.presentationData ? services_.presentationData(presentationId_) : std::nullopt;
    // Both UUIDs are required: data with an event UUID but no section UUID counts as not
    // connected, and an earlier event ID is then cleared as well.
    if (data && data->eventUuid && data->eventSectionUuid) {
        std::string message = "Presentation is connected to tavit with ID: ";
        log_.info(message.append(*data->eventUuid));
        updateEventId(*data->eventUuid);
        return true;
    }
    if (data) {
        log_.debug("Presentation is not connected to any tavit.");
    } else {
        log_.debug("Presentation doesn't contain any Tavit data.");
    }
    // Only a change from connected to unconnected is passed on; repeated loads of an unconnected
    // presentation spawn no further task.
    if (eventId_) {
        eventId_.reset();
        rescope(std::nullopt);
    }
    return false;
}

void PresentationContext::updateEventId(const std::string& eventUuid) {
    // Loading the same event again is a no-op. For the sequence A, A, B the client is rescoped
    // twice, once for A and once for B.
    if (eventId_ == eventUuid) {
        return;
    }
    eventId_ = eventUuid;
    rescope(OAuth2Resource::event(eventUuid));
}

void PresentationContext::rescope(std::optional<OAuth2Resource> resource) {
    // Spawned on the main actor first, so that successive changes reach the OAuth2 actor in order.
    services_.scope.spawn(services_.main,
                          updateResourceOnActor(&services_.actor, addinOAuth2Client_, std::move(resource)));
}

// Gets the actor and a shared client instead of the context, so the update can still complete if
// the context is destroyed while it is queued.
async::Task<void> PresentationContext::updateResourceOnActor(
    OAuth2Actor* actor, std::shared_ptr<TavitPowerPointAddinOAuth2Client> client,
    std::optional<OAuth2Resource> resource) {
    co_await async::switch_to(actor->executor());
    TAVIT_CHECK_ON(actor->executor());
    client->updateResource(resource);
}

async::Task<std::optional<std::vector<models::Poll>>> PresentationContext::fetchAllPolls() {
    // Keeps the context, and with it apiClient_, alive while the request is suspended, even if the
    // caller lets go of it.
    const std::shared_ptr<PresentationContext> self = shared_from_this();
    // Without a connected event no request is sent, and the caller receives nullopt.
    if (!eventId_) {
        log_.warning("Unable to fetch polls: eventId is nil");
        co_return std::nullopt;
    }
    co_return co_await apiClient_.fetchAllPolls(*eventId_);
}

async::Task<std::optional<models::TavitEvent>> PresentationContext::fetchEventSettings() {
    const std::shared_ptr<PresentationContext> self = shared_from_this();
    if (!eventId_) {
        log_.warning("Unable to fetch event settings: eventId is nil");
        co_return std::nullopt;
    }
    co_return co_await apiClient_.fetchEvent(*eventId_);
}

// Ends quietly if the poll could not be fetched or is no longer active; otherwise the user
// decides. The IDs are taken by value because the coroutine still needs them after it suspends.
async::Task<void> PresentationContext::checkForActivePoll(std::string eventUuid, std::string pollUuid) {
    // The presentation may close while the poll is fetched; the question is still the user's.
    const std::shared_ptr<PresentationContext> self = shared_from_this();
    const std::optional<models::Poll> poll = co_await apiClient_.fetchPoll(eventUuid, pollUuid);
    if (!poll || !poll->active) {
        co_return;
    }
    if (views_.askToKeepPollActive(*poll)) {
        co_return;
    }
    std::string message = "Deactivating the poll with UUID ";
    log_.info(message.append(pollUuid).append("."));
    co_await apiClient_.deactivatePoll(poll->eventUuid, poll->uuid);
}

// Gets a refresh token for the presentation's client by having the sign-in client exchange its
// own. The same trace ID goes into the log line and the exchange, so the two can be matched.
async::Task<oauth2::OAuth2Result<std::string>> PresentationContext::didRequestRefreshToken(
    std::string clientId) {
    const std::shared_ptr<PresentationContext> self = shared_from_this();
    // Asked from the OAuth2 actor; the context's own work is the main actor's.
    co_await async::switch_to(services_.main);
    TAVIT_CHECK_ON(services_.main);
    const std::string traceId = platform::system::RandomUlidText(std::chrono::system_clock::now());
    std::string message = "AddinOAuth2 client requested refresh token from PresentationContext [trace=";
    log_.debug(message.append(traceId).append("]."));
    co_return co_await tfmAuth_->doExchangeRefreshToken(std::move(clientId), traceId, std::nullopt);
}

void PresentationContext::onAuthorizationSucceeded(const Notification&) {
    // Each sign-in or sign-out takes a new generation, which tells a late cluster lookup whether
    // it is still current. If sign-in makes it 1 and a sign-out makes it 2 before the lookup
    // returns, the result for 1 is discarded.
    const std::uint64_t generation = ++authorizationGeneration_;
    services_.scope.spawn(services_.main, restoreCluster(weak_from_this(), generation));
}

async::Task<void> PresentationContext::restoreCluster(std::weak_ptr<PresentationContext> context,
                                                      std::uint64_t generation) {
    std::shared_ptr<TavitForMacOAuth2Client> tfmAuth;
    OAuth2Actor* actor = nullptr;
    // The strong reference lives only within this branch, so waiting for the OAuth2 actor does not
    // prolong the context's life. The client is copied out for the wait, and the context is locked
    // again afterwards.
    if (const auto strong = context.lock()) {
        tfmAuth = strong->tfmAuth_;
        actor = &strong->services_.actor;
    } else {
        co_return;
    }
    const std::optional<std::string> clusterId = co_await signedInCluster(actor, std::move(tfmAuth));
    const auto strong = context.lock();
    // A sign-out that came meanwhile keeps the cluster it cleared.
    if (strong && strong->authorizationGeneration_ == generation) {
        strong->apiClient_.clusterId = clusterId;
    }
}

async::Task<std::optional<std::string>> PresentationContext::signedInCluster(
    OAuth2Actor* actor, std::shared_ptr<TavitForMacOAuth2Client> tfmAuth) {
    co_await async::switch_to(actor->executor());
    TAVIT_CHECK_ON(actor->executor());
    const auto& user = tfmAuth->authorizedUser();
    // The cluster ID is copied while still on the actor; no signed-in user gives nullopt, which
    // then clears the REST client's cluster.
    co_return user ? user->clusterId : std::nullopt;
}

void PresentationContext::onAuthorizationDeleted(const Notification&) {
    // Raised before anything else so that a restoreCluster still under way finds its generation
    // outdated. The cluster is cleared at once, while the tokens have to wait for the OAuth2
    // actor.
    ++authorizationGeneration_;
    apiClient_.clusterId.reset();
    services_.scope.spawn(services_.main, forgetTokensOnActor(&services_.actor, addinOAuth2Client_));
}

// Owns a share of the client, so the tokens are still forgotten when the presentation closes right
// after the sign-out.
async::Task<void> PresentationContext::forgetTokensOnActor(
    OAuth2Actor* actor, std::shared_ptr<TavitPowerPointAddinOAuth2Client> client) {
    co_await async::switch_to(actor->executor());
    TAVIT_CHECK_ON(actor->executor());
    // The stored tokens, then the access and refresh token held in memory.
    client->forgetTokens();
    client->clientConfig.forgetTokens();
}

}  // namespace tavit::addin::core
