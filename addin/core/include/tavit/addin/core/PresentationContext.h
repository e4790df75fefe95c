// One open presentation's link to the service: the event it belongs to (read from the data the add-in
// stored in the presentation), a sign-in client of the add-in's own client id whose tokens are scoped to
// that event and live in memory only, and a REST client that signs its requests with those tokens. The
// client gets its refresh tokens from this context, which exchanges the signed-in user's.
//
// Main actor only. Every use of an OAuth2 client hops to the OAuth2 actor. Shared, so that the tasks and
// notification blocks it hands out hold it weakly: once the manager drops it they do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/models/HostPresentation.h"
#include "tavit/addin/models/Poll.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/models/TavitEvent.h"
#include "tavit/addin/services/TavitApiClient.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/addin/services/TavitOAuth2Context.h"
#include "tavit/addin/services/TavitPowerPointAddinOAuth2Client.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/http/IoThread.h"
#include "tavit/log/LogHandler.h"
#include "tavit/log/Logger.h"
#include "tavit/notifications/NotificationCenter.h"

namespace tavit::addin::oauth2 {
class OAuth2Actor;
}

namespace tavit::addin::core {

class PresentationContext : public services::TavitPowerPointAddinOAuth2ClientDelegate,
                            public std::enable_shared_from_this<PresentationContext> {
  public:
    // What every context of the process is made with; the manager hands the same to each. The references
    // and values are required; the last two may be left out.
    struct Services {
        platform::async::Executor& main;
        // Owns the contexts' unstructured main-actor tasks.
        platform::async::AsyncScope& scope;
        // Where every sign-in client is touched.
        oauth2::OAuth2Actor& actor;
        platform::http::IoThread& io;
        // Where the REST clients' requests go.
        services::TavitApiClient::Service api;
        // What the add-in sign-in clients are made with (environment, sign-in endpoints, session).
        services::TavitOAuth2Context oauth2;
        // Where the sign-in announces "authorizationSucceeded" and "authorizationDeleted".
        platform::notifications::NotificationCenter& notifications;
        // The presentation's data without its slides: the native bridge's, which sits above this layer.
        // Empty, or none returned: the presentation holds no data of the add-in.
        std::function<std::optional<models::HostPresentation>(const models::PresentationId&)>
            presentationData;
        // Where the contexts' and the manager's loggers write; the logging system's when null.
        std::shared_ptr<platform::log::LogHandler> logHandler;
    };

    // Builds the context (`tfmAuth` must be given): makes the sign-in client and the retry handler on the
    // OAuth2 actor, takes the signed-in user's cluster, and observes sign-in and sign-out until the context
    // is freed.
    static platform::async::Task<std::shared_ptr<PresentationContext>> make(
        models::PresentationId presentationId, std::shared_ptr<services::TavitForMacOAuth2Client> tfmAuth,
        std::map<std::string, std::string> httpHeaders, Services services,
        const views::PowerPointViewUtils& views);

    // Only make() builds a context.
    class Key {
        friend class PresentationContext;
        Key() = default;
    };
    PresentationContext(Key, models::PresentationId presentationId,
                        std::shared_ptr<services::TavitForMacOAuth2Client> tfmAuth,
                        std::map<std::string, std::string> httpHeaders, Services services,
                        const views::PowerPointViewUtils& views);
    PresentationContext(const PresentationContext&) = delete;
    PresentationContext& operator=(const PresentationContext&) = delete;
    ~PresentationContext() override;

    // Reads the presentation's event; true when it is connected to one. Rescopes the sign-in client when
    // the event changes (in a task that runs after this returns).
    bool loadTavitData();
    // None without an event, and on any failure.
    platform::async::Task<std::optional<std::vector<models::Poll>>> fetchAllPolls();
    platform::async::Task<std::optional<models::TavitEvent>> fetchEventSettings();
    // After a slide show: when the poll is still active, asks whether to keep it so and deactivates it
    // unless the answer is yes.
    platform::async::Task<void> checkForActivePoll(std::string eventUuid, std::string pollUuid);
    // The signed-in user's refresh token exchanged for one issued to `clientId`; the exchange's error
    // passes through.
    platform::async::Task<oauth2::OAuth2Result<std::string>> didRequestRefreshToken(
        std::string clientId) override;

    // The sign-in's notifications, on the main actor.
    void onAuthorizationDeleted(const platform::notifications::Notification& notification);
    void onAuthorizationSucceeded(const platform::notifications::Notification& notification);

    const models::PresentationId& presentationId() const { return presentationId_; }
    const std::shared_ptr<services::TavitForMacOAuth2Client>& tfmAuth() const { return tfmAuth_; }
    const std::map<std::string, std::string>& httpHeaders() const { return httpHeaders_; }
    const services::TavitApiClient& apiClient() const { return apiClient_; }
    const std::shared_ptr<services::TavitPowerPointAddinOAuth2Client>& addinOAuth2Client() const {
        return addinOAuth2Client_;
    }
    const std::optional<std::string>& eventId() const { return eventId_; }

  private:
    struct ActorSetUp;

    void updateEventId(const std::string& eventUuid);
    void rescope(std::optional<services::OAuth2Resource> resource);
    void observeAuthorization();

    static platform::async::Task<ActorSetUp> setUpOnActor(std::shared_ptr<PresentationContext> context);
    static platform::async::Task<void> updateResourceOnActor(
        oauth2::OAuth2Actor* actor, std::shared_ptr<services::TavitPowerPointAddinOAuth2Client> client,
        std::optional<services::OAuth2Resource> resource);
    static platform::async::Task<void> forgetTokensOnActor(
        oauth2::OAuth2Actor* actor, std::shared_ptr<services::TavitPowerPointAddinOAuth2Client> client);
    static platform::async::Task<std::optional<std::string>> signedInCluster(
        oauth2::OAuth2Actor* actor, std::shared_ptr<services::TavitForMacOAuth2Client> tfmAuth);
    static platform::async::Task<void> restoreCluster(std::weak_ptr<PresentationContext> context,
                                                      std::uint64_t generation);
    static platform::async::Task<void> deliver(std::weak_ptr<PresentationContext> context,
                                               platform::notifications::Notification notification);

    const platform::log::Logger log_;
    const models::PresentationId presentationId_;
    const std::shared_ptr<services::TavitForMacOAuth2Client> tfmAuth_;
    const std::map<std::string, std::string> httpHeaders_;
    const Services services_;
    // Asks whether a poll stays active after its show; outlives the context.
    const views::PowerPointViewUtils& views_;
    services::TavitApiClient apiClient_;
    std::shared_ptr<services::TavitPowerPointAddinOAuth2Client> addinOAuth2Client_;
    std::optional<std::string> eventId_;
    // Changes with every sign-in and sign-out seen here: a cluster read for an older one is not stored.
    std::uint64_t authorizationGeneration_ = 0;
    std::vector<platform::notifications::ObserverToken> notificationObservers_;
};

}  // namespace tavit::addin::core
