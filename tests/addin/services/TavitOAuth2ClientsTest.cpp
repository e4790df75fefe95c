#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "../oauth2/FakeAuthorizeUI.h"
#include "../oauth2/OAuth2TestSupport.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/services/OAuth2RetryHandler.h"
#include "tavit/addin/services/TavitApiClient.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/addin/services/TavitPowerPointAddinOAuth2Client.h"
#include "tavit/async/WhenAll.h"
#include "tavit/base64/Base64.h"
#include "tavit/http/IoThread.h"
#include "tavit/standins/service/ServiceApiRoutes.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/standins/service/SignInRoutes.h"

namespace tavit::addin::services {
namespace {

using namespace std::chrono_literals;
using common::environment::Environment;
using oauth2::asOAuth2Error;
using oauth2::OAuth2Actor;
using oauth2::OAuth2Error;
using oauth2::OAuth2JSON;
using standins::service::Reply;

constexpr const char* kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";
constexpr const char* kExchange = "urn:ietf:params:oauth:grant-type:token-exchange";

std::string base64url(const std::string& text) {
    std::string encoded = platform::base64::encode(std::vector<std::uint8_t>(text.begin(), text.end()));
    std::replace(encoded.begin(), encoded.end(), '+', '-');
    std::replace(encoded.begin(), encoded.end(), '/', '_');
    encoded.erase(std::find(encoded.begin(), encoded.end(), '='), encoded.end());
    return encoded;
}

const std::string kIdToken = base64url(R"({"alg":"none"})") + "." +
                             base64url(R"({"sub":"user-1","cluster_id":"us1","email":"a@b.c","name":"A"})") +
                             ".";

platform::async::Task<bool> finished(platform::async::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

class RecordingDestination : public common::telemetry::TelemetryDestination {
  public:
    platform::async::Task<bool> write(common::telemetry::AnyTelemetryWritable envelope, bool) const override {
        std::lock_guard lock(mutex_);
        events_.push_back(envelope.event);
        co_return true;
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::vector<std::string> events_;
};

class CountingDelegate : public TavitPowerPointAddinOAuth2ClientDelegate {
  public:
    platform::async::Task<std::string> didRequestRefreshToken(std::string clientId) override {
        asked.push_back(clientId);
        co_return "RT-issued-" + std::to_string(asked.size());
    }
    std::vector<std::string> asked;
};

// What a presentation's context does: exchanges the sign-in's refresh token for one of the asking client.
class ExchangingDelegate : public TavitPowerPointAddinOAuth2ClientDelegate {
  public:
    explicit ExchangingDelegate(std::shared_ptr<TavitForMacOAuth2Client> signIn)
        : signIn_(std::move(signIn)) {}
    platform::async::Task<std::string> didRequestRefreshToken(std::string clientId) override {
        return signIn_->doExchangeRefreshToken(std::move(clientId), "trace-1", std::nullopt);
    }

  private:
    std::shared_ptr<TavitForMacOAuth2Client> signIn_;
};

class TavitOAuth2ClientsTest : public oauth2::testing::OAuth2Test {
  protected:
    TavitOAuth2ClientsTest() {
        routes_.install(server_);
        OAuth2Actor::shared().setMainExecutor(&loop_);
        for (const char* name : {"authorizationSucceeded", "authorizationFailed", "authorizationDeleted"}) {
            observers_.push_back(notifications_.add_observer(name, nullptr, [this](const auto& note) {
                std::lock_guard lock(mutex_);
                posted_.push_back(note.name);
                if (const auto* user =
                        note.template info<std::optional<TavitUserDetails>>("authorizedUser")) {
                    lastUser_ = *user;
                }
            }));
        }
    }
    ~TavitOAuth2ClientsTest() override { OAuth2Actor::shared().setMainExecutor(nullptr); }

    TavitOAuth2Context context(Environment environment = Environment::stage) {
        TavitOAuth2Context context;
        context.environment = environment;
        context.signIn = {"https://auth.invalid/", server_.baseUrl() + "/", "https://auth2.invalid/",
                          "https://auth3.invalid/"};
        context.serviceApi = {"https://api.example.com", "https://api-stage.example.com",
                              "https://api-test.example.com"};
        context.keychain = keychain_;
        context.workspace = workspace_;
        oauth2::OAuth2SessionConfiguration session{&io_, {}};
        session.configuration.trust = platform::http::TlsTrust::only(server_.authority().certificatePem());
        context.session = session;
        context.notifications = &notifications_;
        context.telemetryClient = [this] { return telemetry_; };
        context.activateHost = [this] { ++activations_; };
        context.main = &loop_;
        return context;
    }

    std::vector<std::string> posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }

    standins::service::ServiceStandIn server_;
    standins::service::SignInRoutes routes_;
    platform::http::IoThread io_;
    std::shared_ptr<platform::keychain::MemoryKeychain> keychain_ =
        std::make_shared<platform::keychain::MemoryKeychain>();
    std::shared_ptr<platform::workspace::RecordingWorkspace> workspace_ =
        std::make_shared<platform::workspace::RecordingWorkspace>();
    platform::notifications::NotificationCenter notifications_;
    std::vector<platform::notifications::ObserverToken> observers_;
    std::shared_ptr<RecordingDestination> destination_ = std::make_shared<RecordingDestination>();
    std::shared_ptr<common::telemetry::TelemetryClient> telemetry_ = common::telemetry::TelemetryClient::make(
        {destination_}, "addin", {}, {"powerpoint-addin", std::nullopt, "client", std::nullopt, std::nullopt},
        {}, {&loop_, &scope_});
    int activations_ = 0;
    std::mutex mutex_;
    std::vector<std::string> posted_;
    std::optional<std::optional<TavitUserDetails>> lastUser_;
};

TEST_F(TavitOAuth2ClientsTest, LoadStoredAnnouncesOnlyAStoredIdToken) {
    auto client = TavitForMacOAuth2Client::make({}, context());
    EXPECT_EQ(client->keychainServiceName(), "com.tavit-staging.tfm");
    EXPECT_EQ(TavitForMacOAuth2Client::make({}, context(Environment::production))->keychainServiceName(),
              "com.tavit.tfm");

    await(finished(client->loadStored()));
    EXPECT_TRUE(posted().empty()) << "nothing stored";

    client->clientConfig.refreshToken = "RT-1";
    client->clientConfig.idToken = "not-a-token";
    client->storeTokensToKeychain();
    auto undecodable = TavitForMacOAuth2Client::make({}, context());
    await(finished(undecodable->loadStored()));
    EXPECT_EQ(posted(), std::vector<std::string>{"authorizationSucceeded"});
    ASSERT_TRUE(lastUser_);
    EXPECT_FALSE(*lastUser_);

    client->clientConfig.idToken = kIdToken;
    client->storeTokensToKeychain();
    auto valid = TavitForMacOAuth2Client::make({}, context());
    await(finished(valid->loadStored()));
    ASSERT_EQ(posted().size(), 2U);
    ASSERT_TRUE(lastUser_ && *lastUser_);
    EXPECT_EQ((*lastUser_)->userId, "user-1");
    EXPECT_EQ((*lastUser_)->clusterId, "us1");
    EXPECT_EQ(valid->clientConfig.refreshToken, "RT-1");
}

TEST_F(TavitOAuth2ClientsTest, TheSignInOpensItsAuthorizePageInTheWindowsTheAddinHandsIt) {
    oauth2::OAuth2AuthConfig embedded;
    embedded.authorizeEmbedded = true;
    embedded.ui.useAuthenticationSession = false;
    const auto page = platform::url::Url::parse(server_.url("/oauth2/authorize?client_id=x")).value();

    // Without windows of its own the add-in can only open a browser.
    auto bare = TavitForMacOAuth2Client::make({}, context());
    auto refused = await(oauth2::testing::completing(bare->authorizer->authorizeEmbedded(embedded, page)));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(asOAuth2Error(refused.error).kind(), OAuth2Error::Case::unableToOpenAuthorizeURL);

    auto web = std::make_shared<oauth2::testing::RecordingWebView>();
    auto windows = std::make_shared<oauth2::testing::RecordingWindowFactory>();
    TavitOAuth2Context withWindows = context();
    withWindows.embeddedUI = oauth2::OAuth2EmbeddedUI{[web] { return web; }, windows, nullptr};
    auto signIn = TavitForMacOAuth2Client::make({}, withWindows);
    auto opened = await(oauth2::testing::completing(signIn->authorizer->authorizeEmbedded(embedded, page)));
    ASSERT_TRUE(opened.value) << (opened.error ? asOAuth2Error(opened.error).description() : "");
    ASSERT_EQ(windows->made.size(), 1U);
    EXPECT_EQ(windows->made[0]->events, (std::vector<std::string>{"center", "show"}));
    EXPECT_EQ(web->requests, std::vector<std::string>{page.string()});
    EXPECT_EQ(windows->made[0]->content->interceptURLString(),
              "http://127.0.0.1" + std::string(TavitForMacOAuth2Client::kCallbackPath));

    // The presentation's client has the same windows; it has no redirect of its own to wait for.
    auto presentation = TavitPowerPointAddinOAuth2Client::make({}, withWindows);
    auto noRedirect =
        await(oauth2::testing::completing(presentation->authorizer->authorizeEmbedded(embedded, page)));
    ASSERT_TRUE(noRedirect.error);
    EXPECT_EQ(asOAuth2Error(noRedirect.error).kind(), OAuth2Error::Case::noRedirectURL);
    EXPECT_EQ(windows->made.size(), 1U);
}

TEST_F(TavitOAuth2ClientsTest, ADeviceSignInAnnouncesItselfOnceAndASilentRefreshDoesNot) {
    secrets_ = {"RT-1", "RT-2", "AT-1", "DC-1", kIdToken};
    routes_.queueDeviceCode(Reply::json(R"({"device_code":"DC-1","user_code":"ABCD","verification_uri":")" +
                                        server_.url("/device") + R"(","verification_uri_complete":")" +
                                        server_.url("/device?code=ABCD") +
                                        R"(","expires_in":600,"interval":1})"));
    routes_.queueToken(kDeviceGrant, Reply::json(R"({"error":"authorization_pending"})", 400));
    routes_.queueToken(kDeviceGrant,
                       Reply::json(R"({"access_token":"AT-1","refresh_token":"RT-1","token_type":"bearer",
        "expires_in":1,"id_token":")" +
                                   kIdToken + R"("})"));
    auto client = TavitForMacOAuth2Client::make({{"x-client-id", "cid-header"}}, context());
    client->setSleepClock(loop_.clock());

    auto started = await(client->startAuthorization(true));
    ASSERT_TRUE(started.value);
    EXPECT_EQ(routes_.requests().at(0).field("tavit_screen_hint"), "signup");
    EXPECT_EQ(routes_.requests().at(0).request.header("x-client-id"), "cid-header");
    EXPECT_EQ(workspace_->opened(), std::vector<std::string>{server_.url("/device?code=ABCD")});
    ASSERT_TRUE(loop_.run_until([&] { return loop_.clock().pending() == 1; }));
    loop_.advance(1s);
    ASSERT_TRUE(loop_.run_until([&] { return !posted().empty() && activations_ == 1; }));
    loop_.run_until_idle();
    EXPECT_EQ(posted(), std::vector<std::string>{"authorizationSucceeded"});
    EXPECT_EQ(activations_, 1);
    ASSERT_TRUE(lastUser_ && *lastUser_);
    EXPECT_EQ((*lastUser_)->userId, "user-1");
    EXPECT_EQ(telemetry_->trackingEventsCommonData().userUuid, "user-1");
    ASSERT_TRUE(loop_.run_until([&] { return destination_->events().size() == 1; }));
    EXPECT_EQ(destination_->events(), std::vector<std::string>{"login"});

    // The tokens are in the keychain: a new client finds them.
    auto restored = TavitForMacOAuth2Client::make({}, context());
    restored->tryInitFromKeychain();
    EXPECT_EQ(restored->clientConfig.refreshToken, "RT-1");

    // A silent refresh of the expired access token: new tokens, no sign-in side effects.
    routes_.queueToken(
        "refresh_token",
        Reply::json(
            R"({"access_token":"AT-2","refresh_token":"RT-2","token_type":"bearer","expires_in":60})"));
    client->clientConfig.accessTokenExpiry = std::chrono::system_clock::now() - 1s;
    auto refreshed = await(client->authorize());
    ASSERT_TRUE(refreshed.value);
    loop_.run_until_idle();
    EXPECT_EQ(client->clientConfig.accessToken, "AT-2");
    EXPECT_EQ(posted().size(), 1U);
    EXPECT_EQ(activations_, 1);
    EXPECT_EQ(destination_->events().size(), 1U);

    // Without any token the client does not open the sign-in service's authorize page, and does not wait.
    client->forgetTokens();
    auto unauthorized = await(client->authorize());
    ASSERT_TRUE(unauthorized.error);
    EXPECT_EQ(workspace_->opened().size(), 1U);
    EXPECT_EQ(posted().back(), "authorizationDeleted");
}

TEST_F(TavitOAuth2ClientsTest, HandsOutRefreshTokensAndForgetsThemAfterInvalidGrant) {
    auto client = TavitForMacOAuth2Client::make({}, context());
    auto none = await(client->getRefreshToken(std::string("web"), "T0"));
    ASSERT_TRUE(none.value);
    EXPECT_FALSE(*none.value);

    client->clientConfig.refreshToken = "RT-own";
    EXPECT_EQ(await(client->getRefreshToken(std::nullopt, "T1")).value, std::optional<std::string>("RT-own"));
    EXPECT_EQ(await(client->getRefreshToken(std::string(TavitForMacOAuth2Client::kClientId), "T2")).value,
              std::optional<std::string>("RT-own"));
    EXPECT_EQ(server_.requestCount(), 0U);

    routes_.queueToken(kExchange, Reply::json(R"({"access_token":"RT-web","token_type":"N_A"})"));
    EXPECT_EQ(await(client->getRefreshToken(std::string("web"), "T3")).value,
              std::optional<std::string>("RT-web"));
    EXPECT_EQ(routes_.tokenRequests(kExchange).at(0).field("audience"), "web");

    routes_ = standins::service::SignInRoutes();
    routes_.install(server_);
    routes_.queueToken(kExchange, Reply::json(R"({"error":"invalid_grant"})", 400));
    auto forgotten = await(client->getRefreshToken(std::string("web"), "T4"));
    ASSERT_TRUE(forgotten.value) << "invalid_grant is no error for the caller";
    EXPECT_FALSE(*forgotten.value);
    EXPECT_FALSE(client->clientConfig.refreshToken);
    EXPECT_EQ(posted(), std::vector<std::string>{"authorizationDeleted"});

    routes_ = standins::service::SignInRoutes();
    routes_.install(server_);
    routes_.queueToken(kExchange, Reply::json(R"({"error":"server_error"})", 500));
    client->clientConfig.refreshToken = "RT-own";
    auto failed = await(client->getRefreshToken(std::string("web"), "T5"));
    EXPECT_TRUE(failed.error);
    EXPECT_EQ(client->clientConfig.refreshToken, "RT-own");

    // From the main loop, forgetting returns at once and happens on the actor.
    loop_.post([client] { client->forgetTokens(); });
    ASSERT_TRUE(loop_.run_until([&] { return posted().size() == 2; }));
    EXPECT_FALSE(client->clientConfig.refreshToken);
}

TEST_F(TavitOAuth2ClientsTest, ThePresentationClientIsScopedAndRetriesOnceThroughItsDelegate) {
    EXPECT_EQ(OAuth2Resource::event("123").url(Environment::production, context().serviceApi),
              "https://api.example.com/events/123");
    EXPECT_EQ(OAuth2Resource::event("123").url(Environment::auth2, context().serviceApi),
              "https://api-stage.example.com/events/123");

    auto client = TavitPowerPointAddinOAuth2Client::make({}, context());
    auto delegate = std::make_shared<CountingDelegate>();
    auto orphan = await(client->doRefreshToken(std::nullopt));
    EXPECT_EQ(asOAuth2Error(orphan.error).kind(), OAuth2Error::Case::noAuthorizationContext);
    client->delegate = delegate;
    client->clientConfig.accessToken = "AT-old";
    client->updateResource(OAuth2Resource::event("ev-1"));
    EXPECT_FALSE(client->clientConfig.accessToken);

    const std::string tokens = R"({"access_token":"AT-p","token_type":"bearer","expires_in":60})";
    routes_.queueToken("refresh_token", Reply::json(tokens, 500));
    routes_.queueToken("refresh_token", Reply::json(tokens));
    auto refreshed = await(client->doRefreshToken(std::nullopt));
    ASSERT_TRUE(refreshed.value) << asOAuth2Error(refreshed.error).description();
    EXPECT_EQ(delegate->asked,
              (std::vector<std::string>{std::string(TavitPowerPointAddinOAuth2Client::kClientId),
                                        std::string(TavitPowerPointAddinOAuth2Client::kClientId)}));
    const auto requests = routes_.tokenRequests("refresh_token");
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].field("refresh_token"), "RT-issued-1");
    EXPECT_EQ(requests[1].field("refresh_token"), "RT-issued-2");
    EXPECT_EQ(requests[1].fields("resource"),
              std::vector<std::string>{"https://api-stage.example.com/events/ev-1"});
    EXPECT_EQ(client->clientConfig.accessToken, "AT-p");

    // A held refresh token is used without the delegate; two failed statuses end the refresh.
    routes_ = standins::service::SignInRoutes();
    routes_.install(server_);
    routes_.queueToken("refresh_token", Reply::json(tokens, 500));
    client->clientConfig.refreshToken = "RT-held";
    auto failed = await(client->doRefreshToken(std::nullopt));
    EXPECT_EQ(asOAuth2Error(failed.error).description(), "Failed with status 500");
    EXPECT_EQ(delegate->asked.size(), 3U);
    EXPECT_EQ(routes_.tokenRequests("refresh_token").size(), 2U);

    // 401 and invalid_grant are not retried and keep the refresh token.
    for (Reply reply : {Reply::json(tokens, 401), Reply::json(R"({"error":"invalid_grant"})", 400)}) {
        routes_ = standins::service::SignInRoutes();
        routes_.install(server_);
        routes_.queueToken("refresh_token", reply);
        client->clientConfig.refreshToken = "RT-held";
        auto refused = await(client->doRefreshToken(std::nullopt));
        EXPECT_TRUE(refused.error);
        EXPECT_EQ(client->clientConfig.refreshToken, "RT-held");
        EXPECT_EQ(routes_.tokenRequests("refresh_token").size(), 1U);
    }
    client->updateResource(std::nullopt);
    EXPECT_FALSE(client->clientConfig.resourceURIs);
    EXPECT_EQ(client->clientConfig.refreshToken, "RT-held");
}

TEST_F(TavitOAuth2ClientsTest, ThePresentationClientsOverlappingRefreshesRunOneAfterTheOther) {
    auto client = TavitPowerPointAddinOAuth2Client::make({}, context());
    auto delegate = std::make_shared<CountingDelegate>();
    client->delegate = delegate;
    client->clientConfig.refreshToken = "RT-a";
    routes_.answerToken("refresh_token", [](const standins::service::SignInRequest& request) {
        return Reply::json(R"({"access_token":"AT","refresh_token":")" + request.field("refresh_token") +
                           R"(-next","token_type":"bearer","expires_in":60})")
            .after(50ms);
    });
    std::vector<platform::async::Task<OAuth2JSON>> refreshes;
    refreshes.push_back(client->doRefreshToken(std::nullopt));
    refreshes.push_back(client->doRefreshToken(std::nullopt));
    ASSERT_TRUE(await(platform::async::when_all(std::move(refreshes))).value);
    const auto sent = routes_.tokenRequests("refresh_token");
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].field("refresh_token"), "RT-a");
    EXPECT_EQ(sent[1].field("refresh_token"), "RT-a-next") << "the second sends the token the first left";
    EXPECT_TRUE(delegate->asked.empty());
}

TEST_F(TavitOAuth2ClientsTest, APresentationsRefusedRequestIsRetriedWithATokenFromTheSignInsExchange) {
    secrets_ = {"RT-device", "RT-for-ppt", "AT-ppt"};
    auto signIn = TavitForMacOAuth2Client::make({}, context());
    signIn->clientConfig.refreshToken = "RT-device";
    auto presentation = TavitPowerPointAddinOAuth2Client::make({}, context());
    auto delegate = std::make_shared<ExchangingDelegate>(signIn);
    presentation->delegate = delegate;
    presentation->updateResource(OAuth2Resource::event("e1"));
    routes_.queueToken(kExchange, Reply::json(R"({"access_token":"RT-for-ppt","token_type":"N_A"})"));
    routes_.queueToken("refresh_token",
                       Reply::json(R"({"access_token":"AT-ppt","token_type":"bearer","expires_in":60})"));
    standins::service::ServiceApiRoutes api(server_, "/eu1/api/development/");
    api.serveEvent("e1", Reply::json(R"({"uuid":"e1","name":"Town hall","code":"123","hash":"h"})"));
    api.acceptTokens({"AT-ppt"});

    TavitApiClient client({Environment::stage,
                           {server_.baseUrl(), server_.baseUrl(), server_.baseUrl()},
                           platform::http::TlsTrust::only(server_.authority().certificatePem())},
                          io_, {});
    client.authInterceptor = std::make_shared<OAuth2RetryHandler>(presentation);
    auto event = await(client.fetchEvent("e1"));
    ASSERT_TRUE(event.value && *event.value);
    EXPECT_EQ((*event.value)->name, "Town hall");

    const auto sent = api.requests();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_FALSE(sent[0].hasHeader("Authorization"));
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer AT-ppt");
    const auto exchanges = routes_.tokenRequests(kExchange);
    ASSERT_EQ(exchanges.size(), 1U);
    EXPECT_EQ(exchanges[0].field("subject_token"), "RT-device");
    EXPECT_EQ(exchanges[0].field("audience"), TavitPowerPointAddinOAuth2Client::kClientId);
    const auto refreshes = routes_.tokenRequests("refresh_token");
    ASSERT_EQ(refreshes.size(), 1U);
    EXPECT_EQ(refreshes[0].field("refresh_token"), "RT-for-ppt");
    EXPECT_EQ(refreshes[0].fields("resource"),
              std::vector<std::string>{"https://api-stage.example.com/events/e1"});
}

}  // namespace
}  // namespace tavit::addin::services
