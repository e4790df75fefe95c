#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "../oauth2/FakeAuthorizeUI.h"
#include "../oauth2/OAuth2TestSupport.h"
#include "RecordedLog.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/services/OAuth2LogRelay.h"
#include "tavit/addin/services/OAuth2RetryHandler.h"
#include "tavit/addin/services/TavitApiClient.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/addin/services/TavitPowerPointAddinOAuth2Client.h"
#include "tavit/async/WhenAll.h"
#include "tavit/base64/Base64.h"
#include "tavit/http/IoThread.h"
#include "tavit/standins/service/ServiceApiRoutes.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/standins/service/SignInAuthority.h"
#include "tavit/standins/service/SignInRoutes.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::services {
namespace {

using namespace std::chrono_literals;
using common::environment::Environment;
using oauth2::asOAuth2Error;
using oauth2::OAuth2Actor;
using oauth2::OAuth2Error;
using oauth2::OAuth2JSON;
using standins::service::Reply;

// Replies are queued and recorded token requests are looked up by grant type, so these two strings
// have to match the `grant_type` the clients send.
constexpr const char* kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";
constexpr const char* kExchange = "urn:ietf:params:oauth:grant-type:token-exchange";

// Makes the unpadded, URL-safe form that JWT segments use. '=' occurs only as padding at the end,
// so cutting from the first one loses no data; without padding, `find` returns `end()` and nothing
// is erased. For example "a" encodes to "YQ==" and comes back as "YQ".
std::string base64url(const std::string& text) {
    std::string encoded = platform::base64::encode(std::vector<std::uint8_t>(text.begin(), text.end()));
    std::replace(encoded.begin(), encoded.end(), '+', '-');
    std::replace(encoded.begin(), encoded.end(), '/', '_');
    encoded.erase(std::find(encoded.begin(), encoded.end(), '='), encoded.end());
    return encoded;
}

// An unsigned JWT: header, claims, and an empty signature after the last dot, which keeps the
// three-part shape. The tests expect `sub` to come back as `userId` and `cluster_id` as
// `clusterId`.
const std::string kIdToken = base64url(R"({"alg":"none"})") + "." +
                             base64url(R"({"sub":"user-1","cluster_id":"us1","email":"a@b.c","name":"A"})") +
                             ".";

// Gives a task without a result the value true once it has ended, so that `loadStored()` can go
// through `await` like the tasks that return something. The task is taken by value, so the
// coroutine owns it across the suspension.
platform::async::Task<bool> finished(platform::async::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

// Telemetry sink that keeps the event names in the order of their writes and reports each write as
// successful. `write` is const in the interface, hence the mutable members.
class RecordingDestination : public common::telemetry::TelemetryDestination {
  public:
    // The body never suspends while it holds the lock: there is no `co_await`, and the guard is
    // destroyed before the coroutine's final suspend point.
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

// Issues a new numbered refresh token per call and remembers which client asked, so a request's
// token tells which call it came from.
class CountingDelegate : public TavitPowerPointAddinOAuth2ClientDelegate {
  public:
    platform::async::Task<oauth2::OAuth2Result<std::string>> didRequestRefreshToken(
        std::string clientId) override {
        // Recorded before the number is taken, so the first call returns "RT-issued-1" and not
        // "RT-issued-0".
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
    // The asking client's ID becomes the audience of the exchange, while the token handed in is
    // the sign-in's own. A presentation can therefore only refresh this way as long as the sign-in
    // still holds a usable refresh token.
    platform::async::Task<oauth2::OAuth2Result<std::string>> didRequestRefreshToken(
        std::string clientId) override {
        return signIn_->doExchangeRefreshToken(std::move(clientId), "trace-1", std::nullopt);
    }

  private:
    // Shared ownership keeps the sign-in client alive for as long as a presentation can still ask
    // this delegate.
    std::shared_ptr<TavitForMacOAuth2Client> signIn_;
};

// Holds everything the clients of one test share. Clients made from separate `context()` calls use
// the same keychain, notification centre and workspace, so a second client behaves like a new
// start of the same add-in.
class TavitOAuth2ClientsTest : public oauth2::testing::OAuth2Test {
  protected:
    TavitOAuth2ClientsTest() {
        routes_.install(server_);
        // The actor's main-thread work lands on the test's loop, so it runs only while the test
        // runs that loop.
        actor_.setMainExecutor(&loop_);
        for (const char* name : {"authorizationSucceeded", "authorizationFailed", "authorizationDeleted"}) {
            observers_.push_back(notifications_.add_observer(name, nullptr, [this](const auto& note) {
                // Callbacks append under the lock because `posted()` may be reading from another
                // thread.
                std::lock_guard lock(mutex_);
                posted_.push_back(note.name);
                // A notification without this key leaves `lastUser_` as it was; one with the key
                // replaces it, even when the user inside is empty.
                if (const auto* user =
                        note.template info<std::optional<TavitUserDetails>>("authorizedUser")) {
                    lastUser_ = *user;
                }
            }));
        }
    }
    // Runs before the base class's members are destroyed, so the actor loses its raw pointer to
    // the loop while both still exist.
    ~TavitOAuth2ClientsTest() override { actor_.setMainExecutor(nullptr); }

    // No record any client wrote holds a token: the test's own, or any the authority issued.
    void TearDown() override {
        OAuth2Test::TearDown();
        std::vector<std::string> secrets = secrets_;
        // Tests that queue their replies list the tokens in `secrets_`. An authority makes its
        // tokens up itself, so they have to be asked for here; without one the pointer is still
        // null.
        if (authority_ != nullptr) {
            const auto issued = authority_->issuedSecrets();
            secrets.insert(secrets.end(), issued.begin(), issued.end());
        }
        for (const std::string& line : log_.linesHolding(secrets)) {
            // A non-fatal failure, so each offending line is reported and not just the first.
            ADD_FAILURE() << "a log record holds a secret: " << line;
        }
    }

    // The sign-in service as a standards-following server that knows the add-in's two clients and a web
    // app's.
    standins::service::SignInAuthority& serveAsAuthority() {
        // Call this before `signInOnDevice`, which dereferences `authority_`. The verification
        // address has to be on this server, because that helper compares it with the page the
        // workspace opened.
        standins::service::SignInAuthority::Options options;
        options.verificationUri = server_.url("/device");
        // A non-owning pointer to the object `routes_` returns by reference. `TearDown` reads it
        // again, so that object has to last beyond the test body.
        authority_ =
            &routes_.serveAsAuthority({std::string(TavitForMacOAuth2Client::kClientId),
                                       std::string(TavitPowerPointAddinOAuth2Client::kClientId), "web-app"},
                                      options);
        return *authority_;
    }

    // Every line of the library, requests and answers at trace level included, reaches the records.
    static void logEverything(oauth2::OAuth2& client) {
        // `ASSERT_TRUE` returns from this helper only: with another kind of logger the test is
        // marked as failed, but the caller goes on.
        const auto relay = std::dynamic_pointer_cast<OAuth2LogRelay>(client.logger());
        ASSERT_TRUE(relay) << "the client logs through the relay";
        relay->setLevel(oauth2::OAuth2LogLevel::trace);
    }

    // A device sign-in that the user approves on the verification page, polled to its end.
    std::shared_ptr<TavitForMacOAuth2Client> signInOnDevice(const TavitOAuth2Context& with) {
        // Returns the client in each case. If the start fails, the failure is recorded and the
        // client comes back without tokens, which is why callers assert the refresh token before
        // using it.
        auto client = TavitForMacOAuth2Client::make(actor_, {}, with);
        logEverything(*client);
        auto started = await(client->startAuthorization(false));
        EXPECT_TRUE(started.value) << (started.error ? asOAuth2Error(started.error).description() : "");
        if (!started.value) {
            return client;
        }
        EXPECT_EQ(workspace_->opened().back(),
                  server_.url("/device") + "?user_code=" + started.value->userCode);
        // Approved before the clock is moved, so a poll that follows a sleep already finds the
        // approval.
        EXPECT_TRUE(authority_->approveDevice(started.value->userCode, "user-1",
                                              {{"cluster_id", "us1"}, {"email", "a@b.c"}, {"name", "A"}}));
        const auto signedIn = [&] { return count("authorizationSucceeded") > 0; };
        // At most five rounds of one second each, so a sign-in that never completes ends after 5 s
        // of loop time instead of hanging here.
        for (int poll = 0; poll < 5 && !signedIn(); ++poll) {
            // Time may move only once a sleep is registered. Advancing earlier would wake nobody,
            // and the client would then go to sleep with that second already spent.
            tavit::testing::waitUntil(loop_, [&] { return signedIn() || loop_.clock().pending() > 0; });
            if (!signedIn()) {
                loop_.advance(1s);
            }
        }
        // The answer to the last poll may still be on its way when the rounds are used up.
        tavit::testing::waitUntil(loop_, signedIn);
        return client;
    }

    // Counts since the start of the test, over all clients, since they share one notification
    // centre: a sign-out of one client and then of another gives 2.
    std::size_t count(std::string_view name) {
        const auto all = posted();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), name));
    }

    // The refresh token a client started now would load from `keychain`.
    std::optional<std::string> storedRefreshToken(std::shared_ptr<platform::keychain::Keychain> keychain) {
        // Reads through a new client instead of the raw entry, so the check covers the same path a
        // restart takes. Unlike `loadStored()` this announces nothing, so it does not disturb the
        // notifications a test counts. The result is empty when no refresh token is stored.
        TavitOAuth2Context with = context();
        with.keychain = std::move(keychain);
        auto restored = TavitForMacOAuth2Client::make(actor_, {}, with);
        restored->tryInitFromKeychain();
        return restored->clientConfig.refreshToken;
    }

    // Builds a fresh context over the shared fixture members. A test that needs a second machine
    // has to replace `keychain`; otherwise one client's sign-out would also empty the store of the
    // other.
    TavitOAuth2Context context(Environment environment = Environment::stage) {
        // The clients sleep on the loop's clock: the test moves it on.
        TavitOAuth2Context context{
            .main = loop_, .notifications = notifications_, .clocks = {systemClocks_, loop_.clock()}};
        context.environment = environment;
        // Only the address for `stage`, the default environment here, leads to the local server.
        // The others use the reserved .invalid domain, which does not resolve, so a client that
        // picks the wrong environment fails instead of reaching a real host.
        context.signIn = {"https://auth.invalid/", server_.baseUrl() + "/", "https://auth2.invalid/",
                          "https://auth3.invalid/"};
        // These hosts serve as resource identifiers in token requests. The API client gets the
        // local server's address separately, so a test can expect a token scoped to
        // api-stage.example.com while the request itself stays local.
        context.serviceApi = {"https://api.example.com", "https://api-stage.example.com",
                              "https://api-test.example.com"};
        context.keychain = keychain_;
        context.workspace = workspace_;
        oauth2::OAuth2SessionConfiguration session{&io_, {}};
        session.configuration.trust = platform::http::TlsTrust::only(server_.authority().certificatePem());
        context.session = session;
        // Both callbacks capture the fixture, so they are valid only as long as it lives.
        context.telemetryClient = [this] { return telemetry_; };
        context.activateHost = [this] { ++activations_; };
        return context;
    }

    // Returns a copy, so callers can compare and iterate without holding the lock.
    std::vector<std::string> posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }

    // Declared first, so it is built before the fixture's other members and destroyed after them.
    testing::RecordedLog log_;
    standins::service::ServiceStandIn server_;
    standins::service::SignInRoutes routes_;
    standins::service::SignInAuthority* authority_ = nullptr;
    platform::http::IoThread io_;
    std::shared_ptr<platform::keychain::MemoryKeychain> keychain_ =
        std::make_shared<platform::keychain::MemoryKeychain>();
    std::shared_ptr<platform::workspace::RecordingWorkspace> workspace_ =
        std::make_shared<platform::workspace::RecordingWorkspace>();
    platform::notifications::NotificationCenter notifications_;
    // Declared after `notifications_`, so the tokens are destroyed while the centre that issued
    // them still exists.
    std::vector<platform::notifications::ObserverToken> observers_;
    std::shared_ptr<RecordingDestination> destination_ = std::make_shared<RecordingDestination>();
    // The initializer reads `destination_`, so it has to stay below that member.
    std::shared_ptr<common::telemetry::TelemetryClient> telemetry_ = common::telemetry::TelemetryClient::make(
        {destination_}, "addin", {}, {"powerpoint-addin", std::nullopt, "client", std::nullopt, std::nullopt},
        {}, {&loop_, &scope_});
    int activations_ = 0;
    std::mutex mutex_;
    std::vector<std::string> posted_;
    // Two levels with different meanings: outer empty means no notification has carried a user
    // entry yet; outer set and inner empty means one did, but without a user.
    std::optional<std::optional<TavitUserDetails>> lastUser_;
};

// Plays three starts over one keychain: with nothing stored, with an ID token that cannot be
// decoded, and with a valid one.
TEST_F(TavitOAuth2ClientsTest, LoadStoredAnnouncesOnlyAStoredIdToken) {
    auto client = TavitForMacOAuth2Client::make(actor_, {}, context());
    // The service name depends on the environment, so stage and production tokens are kept in
    // separate entries.
    EXPECT_EQ(client->keychainServiceName(), "com.tavit-staging.tfm");
    EXPECT_EQ(
        TavitForMacOAuth2Client::make(actor_, {}, context(Environment::production))->keychainServiceName(),
        "com.tavit.tfm");

    await(finished(client->loadStored()));
    EXPECT_TRUE(posted().empty()) << "nothing stored";

    client->clientConfig.refreshToken = "RT-1";
    // An ID token that cannot be decoded still counts as stored: success is announced, but with an
    // empty user.
    client->clientConfig.idToken = "not-a-token";
    client->storeTokensToKeychain();
    auto undecodable = TavitForMacOAuth2Client::make(actor_, {}, context());
    await(finished(undecodable->loadStored()));
    EXPECT_EQ(posted(), std::vector<std::string>{"authorizationSucceeded"});
    ASSERT_TRUE(lastUser_);
    EXPECT_FALSE(*lastUser_);

    // The second store replaces the first, so the next client finds the decodable token. The
    // notifications add up, hence two of them below.
    client->clientConfig.idToken = kIdToken;
    client->storeTokensToKeychain();
    auto valid = TavitForMacOAuth2Client::make(actor_, {}, context());
    await(finished(valid->loadStored()));
    ASSERT_EQ(posted().size(), 2U);
    ASSERT_TRUE(lastUser_ && *lastUser_);
    EXPECT_EQ((*lastUser_)->userId, "user-1");
    EXPECT_EQ((*lastUser_)->clusterId, "us1");
    EXPECT_EQ(valid->clientConfig.refreshToken, "RT-1");
}

TEST_F(TavitOAuth2ClientsTest, TheSignInOpensItsAuthorizePageInTheWindowsTheAddinHandsIt) {
    // With the authentication session switched off, the embedded page needs a window and a web
    // view, which are the parts the context may or may not supply.
    oauth2::OAuth2AuthConfig embedded;
    embedded.authorizeEmbedded = true;
    embedded.ui.useAuthenticationSession = false;
    const auto page = platform::url::Url::parse(server_.url("/oauth2/authorize?client_id=x")).value();

    // Without windows of its own the add-in can only open a browser.
    auto bare = TavitForMacOAuth2Client::make(actor_, {}, context());
    auto refused = await(oauth2::testing::completing(bare->authorizer->authorizeEmbedded(embedded, page)));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(asOAuth2Error(refused.error).kind(), OAuth2Error::Case::unableToOpenAuthorizeURL);

    // The recorders are shared with the factory and the lambda, so the test can inspect afterwards
    // what the authorizer did with them.
    auto web = std::make_shared<oauth2::testing::RecordingWebView>();
    auto windows = std::make_shared<oauth2::testing::RecordingWindowFactory>();
    TavitOAuth2Context withWindows = context();
    withWindows.embeddedUI =
        oauth2::OAuth2EmbeddedUI{[web](oauth2::OAuth2Actor&) { return web; }, windows, nullptr};
    auto signIn = TavitForMacOAuth2Client::make(actor_, {}, withWindows);
    auto opened = await(oauth2::testing::completing(signIn->authorizer->authorizeEmbedded(embedded, page)));
    ASSERT_TRUE(opened.value) << (opened.error ? asOAuth2Error(opened.error).description() : "");
    ASSERT_EQ(windows->made.size(), 1U);
    EXPECT_EQ(windows->made[0]->events, (std::vector<std::string>{"center", "show"}));
    EXPECT_EQ(web->requests, std::vector<std::string>{page.string()});
    // The address the window watches for is the loopback host with the callback path and without a
    // port.
    EXPECT_EQ(windows->made[0]->content->interceptURLString(),
              "http://127.0.0.1" + std::string(TavitForMacOAuth2Client::kCallbackPath));

    // The presentation's client has the same windows; it has no redirect of its own to wait for.
    auto presentation = TavitPowerPointAddinOAuth2Client::make(actor_, {}, withWindows);
    auto noRedirect =
        await(oauth2::testing::completing(presentation->authorizer->authorizeEmbedded(embedded, page)));
    ASSERT_TRUE(noRedirect.error);
    EXPECT_EQ(asOAuth2Error(noRedirect.error).kind(), OAuth2Error::Case::noRedirectURL);
    // Still only the sign-in's window: the missing redirect is noticed before another one is made.
    EXPECT_EQ(windows->made.size(), 1U);
}

// Follows one client through its whole life: device sign-in, restart from the keychain, silent
// refresh, and forgetting. The exact counts of notifications, activations and telemetry events
// show which steps have side effects.
TEST_F(TavitOAuth2ClientsTest, ADeviceSignInAnnouncesItselfOnceAndASilentRefreshDoesNot) {
    secrets_ = {"RT-1", "RT-2", "AT-1", "DC-1", kIdToken};
    routes_.queueDeviceCode(Reply::json(R"({"device_code":"DC-1","user_code":"ABCD","verification_uri":")" +
                                        server_.url("/device") + R"(","verification_uri_complete":")" +
                                        server_.url("/device?code=ABCD") +
                                        R"(","expires_in":600,"interval":1})"));
    // Two answers but a single advance of the clock below: the first poll goes out at once and is
    // told to wait, the second follows the 1 s sleep and gets the tokens. A client that slept
    // before its first poll would need a second advance.
    routes_.queueToken(kDeviceGrant, Reply::json(R"({"error":"authorization_pending"})", 400));
    routes_.queueToken(kDeviceGrant,
                       Reply::json(R"({"access_token":"AT-1","refresh_token":"RT-1","token_type":"bearer",
        "expires_in":1,"id_token":")" +
                                   kIdToken + R"("})"));
    auto client = TavitForMacOAuth2Client::make(actor_, {{"x-client-id", "cid-header"}}, context());

    auto started = await(client->startAuthorization(true));
    ASSERT_TRUE(started.value);
    // The `true` given to `startAuthorization` reaches the service as the sign-up hint.
    EXPECT_EQ(routes_.requests().at(0).field("tavit_screen_hint"), "signup");
    EXPECT_EQ(routes_.requests().at(0).request.header("x-client-id"), "cid-header");
    // When the service sends a complete verification address, that one is opened in place of the
    // plain one, and only once.
    EXPECT_EQ(workspace_->opened(), std::vector<std::string>{server_.url("/device?code=ABCD")});
    // The sleep has to be registered before the clock moves, or the advance would have no effect
    // on it.
    tavit::testing::waitUntil(loop_, [&] { return loop_.clock().pending() == 1; });
    loop_.advance(1s);
    // Notification and activation are separate effects, so both are waited for.
    tavit::testing::waitUntil(loop_, [&] { return !posted().empty() && activations_ == 1; });
    // Drains what is left on the loop, so that a second announcement would show up in the exact
    // comparisons below.
    loop_.run_until_idle();
    EXPECT_EQ(posted(), std::vector<std::string>{"authorizationSucceeded"});
    EXPECT_EQ(activations_, 1);
    ASSERT_TRUE(lastUser_ && *lastUser_);
    EXPECT_EQ((*lastUser_)->userId, "user-1");
    // The shared telemetry data now names the signed-in user.
    EXPECT_EQ(telemetry_->trackingEventsCommonData().userUuid, "user-1");
    tavit::testing::waitUntil(loop_, [&] { return destination_->events().size() == 1; });
    EXPECT_EQ(destination_->events(), std::vector<std::string>{"login"});

    // The tokens are in the keychain: a new client finds them.
    auto restored = TavitForMacOAuth2Client::make(actor_, {}, context());
    restored->tryInitFromKeychain();
    EXPECT_EQ(restored->clientConfig.refreshToken, "RT-1");

    // A silent refresh of the expired access token: new tokens, no sign-in side effects.
    routes_.queueToken(
        "refresh_token",
        Reply::json(
            R"({"access_token":"AT-2","refresh_token":"RT-2","token_type":"bearer","expires_in":60})"));
    // Back-dating the expiry makes `authorize()` treat the held token as expired without any
    // waiting.
    client->clientConfig.accessTokenExpiry = std::chrono::system_clock::now() - 1s;
    auto refreshed = await(client->authorize());
    ASSERT_TRUE(refreshed.value);
    // Without draining the loop first, the unchanged counts below could simply mean that a late
    // effect had not run yet.
    loop_.run_until_idle();
    EXPECT_EQ(client->clientConfig.accessToken, "AT-2");
    EXPECT_EQ(posted().size(), 1U);
    EXPECT_EQ(activations_, 1);
    EXPECT_EQ(destination_->events().size(), 1U);

    // Without any token the client does not open the sign-in service's authorize page, and does not wait.
    client->forgetTokens();
    auto unauthorized = await(client->authorize());
    ASSERT_TRUE(unauthorized.error);
    // The one page is the verification page from the sign-in at the start of the test.
    EXPECT_EQ(workspace_->opened().size(), 1U);
    EXPECT_EQ(posted().back(), "authorizationDeleted");
}

// The results here have two levels: `value` set means the call did not fail, and the optional
// inside says whether there is a token to hand out.
TEST_F(TavitOAuth2ClientsTest, HandsOutRefreshTokensAndForgetsThemAfterInvalidGrant) {
    auto client = TavitForMacOAuth2Client::make(actor_, {}, context());
    auto none = await(client->getRefreshToken(std::string("web"), "T0"));
    ASSERT_TRUE(none.value);
    EXPECT_FALSE(*none.value);

    client->clientConfig.refreshToken = "RT-own";
    // No client ID, or the sign-in's own, means the held token is handed out as it is. Only
    // another client's ID leads to an exchange.
    EXPECT_EQ(await(client->getRefreshToken(std::nullopt, "T1")).value, std::optional<std::string>("RT-own"));
    EXPECT_EQ(await(client->getRefreshToken(std::string(TavitForMacOAuth2Client::kClientId), "T2")).value,
              std::optional<std::string>("RT-own"));
    // Covers the call without a token as well: with nothing to exchange, the server is not
    // contacted.
    EXPECT_EQ(server_.requestCount(), 0U);

    // The exchange returns the new refresh token in the `access_token` field; the type N_A says
    // that it is not an access token to be used as such.
    routes_.queueToken(kExchange, Reply::json(R"({"access_token":"RT-web","token_type":"N_A"})"));
    EXPECT_EQ(await(client->getRefreshToken(std::string("web"), "T3")).value,
              std::optional<std::string>("RT-web"));
    EXPECT_EQ(routes_.tokenRequests(kExchange).at(0).field("audience"), "web");

    // A new set of routes starts without queued answers or recorded requests. It has to be
    // installed again before the server answers from it.
    routes_ = standins::service::SignInRoutes();
    routes_.install(server_);
    routes_.queueToken(kExchange, Reply::json(R"({"error":"invalid_grant"})", 400));
    auto forgotten = await(client->getRefreshToken(std::string("web"), "T4"));
    ASSERT_TRUE(forgotten.value) << "invalid_grant is no error for the caller";
    EXPECT_FALSE(*forgotten.value);
    // `invalid_grant` means the held token is worthless, so it is dropped and the sign-out
    // announced, while the caller just sees that there is no token.
    EXPECT_FALSE(client->clientConfig.refreshToken);
    EXPECT_EQ(posted(), std::vector<std::string>{"authorizationDeleted"});

    routes_ = standins::service::SignInRoutes();
    routes_.install(server_);
    routes_.queueToken(kExchange, Reply::json(R"({"error":"server_error"})", 500));
    // Put back because the step before dropped it. A server error says nothing about the token
    // itself, so this time it has to survive the failed exchange.
    client->clientConfig.refreshToken = "RT-own";
    auto failed = await(client->getRefreshToken(std::string("web"), "T5"));
    EXPECT_TRUE(failed.error);
    EXPECT_EQ(client->clientConfig.refreshToken, "RT-own");

    // From the main loop, forgetting returns at once and happens on the actor.
    loop_.post([client] { client->forgetTokens(); });
    // The second notification marks the end of the deferred work; reading the token straight after
    // the post could still find it.
    tavit::testing::waitUntil(loop_, [&] { return posted().size() == 2; });
    EXPECT_FALSE(client->clientConfig.refreshToken);
}

// Covers where a refresh token comes from (held or from the delegate), which failures are retried,
// and what is left in the client after each.
TEST_F(TavitOAuth2ClientsTest, ThePresentationClientIsScopedAndRetriesOnceThroughItsDelegate) {
    EXPECT_EQ(OAuth2Resource::event("123").url(Environment::production, context().serviceApi),
              "https://api.example.com/events/123");
    // `auth2` has no service address of its own and uses the stage one.
    EXPECT_EQ(OAuth2Resource::event("123").url(Environment::auth2, context().serviceApi),
              "https://api-stage.example.com/events/123");

    auto client = TavitPowerPointAddinOAuth2Client::make(actor_, {}, context());
    auto delegate = std::make_shared<CountingDelegate>();
    // Neither a held refresh token nor a delegate to ask: this fails with its own error kind.
    auto orphan = await(client->doRefreshToken(std::nullopt));
    EXPECT_EQ(asOAuth2Error(orphan.error).kind(), OAuth2Error::Case::noAuthorizationContext);
    client->delegate = delegate;
    // Set only to show that a change of resource drops it, since an access token is bound to the
    // event it was issued for.
    client->clientConfig.accessToken = "AT-old";
    client->updateResource(OAuth2Resource::event("ev-1"));
    EXPECT_FALSE(client->clientConfig.accessToken);

    const std::string tokens = R"({"access_token":"AT-p","token_type":"bearer","expires_in":60})";
    // The failing answer carries the same well-formed tokens as the good one, so it is the status
    // alone that causes the retry.
    routes_.queueToken("refresh_token", Reply::json(tokens, 500));
    routes_.queueToken("refresh_token", Reply::json(tokens));
    auto refreshed = await(client->doRefreshToken(std::nullopt));
    ASSERT_TRUE(refreshed.value) << asOAuth2Error(refreshed.error).description();
    // No refresh token is held and the answers contain none, so each attempt asks again: the first
    // sends "RT-issued-1", the retry "RT-issued-2".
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
    // Two calls from the refresh before plus one: the first attempt uses "RT-held", and only the
    // retry turns to the delegate.
    EXPECT_EQ(delegate->asked.size(), 3U);
    EXPECT_EQ(routes_.tokenRequests("refresh_token").size(), 2U);

    // 401 and invalid_grant are not retried. A 401 keeps the refresh token; a token the server calls
    // invalid is dropped (with a warning that gives the server's reason), so that the next refresh asks
    // the delegate instead of sending it again.
    struct Refusal {
        Reply reply;
        // Empty means the client has to have dropped the token.
        std::optional<std::string> refreshTokenAfter;
    };
    for (const Refusal& refusal :
         {Refusal{Reply::json(tokens, 401), "RT-held"},
          Refusal{Reply::json(R"({"error":"invalid_grant","error_description":"revoked"})", 400),
                  std::nullopt}}) {
        routes_ = standins::service::SignInRoutes();
        routes_.install(server_);
        routes_.queueToken("refresh_token", refusal.reply);
        // Set anew in each round, as a refusal may have removed what the round before left.
        client->clientConfig.refreshToken = "RT-held";
        client->clientConfig.accessToken = "AT-held";
        auto refused = await(client->doRefreshToken(std::nullopt));
        EXPECT_TRUE(refused.error);
        EXPECT_EQ(client->clientConfig.refreshToken, refusal.refreshTokenAfter);
        // The routes are new in each round, so one request means that there was no retry.
        EXPECT_EQ(routes_.tokenRequests("refresh_token").size(), 1U);
    }
    // Looks at the state after the last round: with `invalid_grant` the access token goes along
    // with the refresh token.
    EXPECT_FALSE(client->clientConfig.accessToken);
    // Exactly one line for two refusals, so the 401 did not log this warning.
    EXPECT_EQ(
        log_.messagesAtLeast(platform::log::Level::warning, "no longer valid"),
        std::vector<std::string>{"The refresh token is no longer valid, forgetting it. Error: revoked"});
    // Without a resource the client is no longer scoped, and the list itself is gone, not merely
    // empty.
    client->updateResource(std::nullopt);
    EXPECT_FALSE(client->clientConfig.resourceURIs);
}

// Two refreshes that both sent "RT-a" would present a token the first had already replaced, which
// a server that rotates tokens may treat as reuse. So the second has to wait and read what the
// first stored.
TEST_F(TavitOAuth2ClientsTest, ThePresentationClientsOverlappingRefreshesRunOneAfterTheOther) {
    auto client = TavitPowerPointAddinOAuth2Client::make(actor_, {}, context());
    auto delegate = std::make_shared<CountingDelegate>();
    client->delegate = delegate;
    client->clientConfig.refreshToken = "RT-a";
    // The answer is derived from the token sent, "RT-a" giving "RT-a-next", so the recorded
    // requests reveal the order. The 50 ms delay keeps the first refresh in flight while the
    // second is started.
    routes_.answerToken("refresh_token", [](const standins::service::SignInRequest& request) {
        return Reply::json(R"({"access_token":"AT","refresh_token":")" + request.field("refresh_token") +
                           R"(-next","token_type":"bearer","expires_in":60})")
            .after(50ms);
    });
    std::vector<platform::async::Task<oauth2::OAuth2Result<OAuth2JSON>>> refreshes;
    refreshes.push_back(client->doRefreshToken(std::nullopt));
    refreshes.push_back(client->doRefreshToken(std::nullopt));
    const auto both = await(platform::async::when_all(std::move(refreshes)));
    // The outer value only says that `when_all` completed; each refresh carries its own result,
    // checked in the loop.
    ASSERT_TRUE(both.value);
    for (const oauth2::OAuth2Result<OAuth2JSON>& refreshed : *both.value) {
        EXPECT_TRUE(refreshed) << refreshed.error().description();
    }
    const auto sent = routes_.tokenRequests("refresh_token");
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].field("refresh_token"), "RT-a");
    EXPECT_EQ(sent[1].field("refresh_token"), "RT-a-next") << "the second sends the token the first left";
    // A refresh token was held throughout, so there was no reason to ask.
    EXPECT_TRUE(delegate->asked.empty());
}

// Follows one refused API request through the whole chain: the retry handler refreshes the
// presentation's client, its delegate exchanges the sign-in's token, the result buys an access
// token, and the request is sent again.
TEST_F(TavitOAuth2ClientsTest, APresentationsRefusedRequestIsRetriedWithATokenFromTheSignInsExchange) {
    secrets_ = {"RT-device", "RT-for-ppt", "AT-ppt"};
    auto signIn = TavitForMacOAuth2Client::make(actor_, {}, context());
    // Set directly, as the chain needs only the refresh token and not the device sign-in that
    // would normally provide it.
    signIn->clientConfig.refreshToken = "RT-device";
    auto presentation = TavitPowerPointAddinOAuth2Client::make(actor_, {}, context());
    auto delegate = std::make_shared<ExchangingDelegate>(signIn);
    presentation->delegate = delegate;
    presentation->updateResource(OAuth2Resource::event("e1"));
    routes_.queueToken(kExchange, Reply::json(R"({"access_token":"RT-for-ppt","token_type":"N_A"})"));
    routes_.queueToken("refresh_token",
                       Reply::json(R"({"access_token":"AT-ppt","token_type":"bearer","expires_in":60})"));
    standins::service::ServiceApiRoutes api(server_, "/eu1/api/development/");
    api.serveEvent("e1", Reply::json(R"({"uuid":"e1","name":"Town hall","code":"123","hash":"h"})"));
    // The first request has no token and is refused, which is what sets the retry handler going.
    api.acceptTokens({"AT-ppt"});

    // All three environments point at the local server, so the chosen one affects the path and not
    // the host that is reached.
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
    // With no access token held yet, the request goes out without the header instead of fetching a
    // token first.
    EXPECT_FALSE(sent[0].hasHeader("Authorization"));
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer AT-ppt");
    const auto exchanges = routes_.tokenRequests(kExchange);
    ASSERT_EQ(exchanges.size(), 1U);
    // Each token leads to the next: "RT-device" is exchanged for "RT-for-ppt", and that is
    // refreshed into "AT-ppt".
    EXPECT_EQ(exchanges[0].field("subject_token"), "RT-device");
    EXPECT_EQ(exchanges[0].field("audience"), TavitPowerPointAddinOAuth2Client::kClientId);
    const auto refreshes = routes_.tokenRequests("refresh_token");
    ASSERT_EQ(refreshes.size(), 1U);
    EXPECT_EQ(refreshes[0].field("refresh_token"), "RT-for-ppt");
    EXPECT_EQ(refreshes[0].fields("resource"),
              std::vector<std::string>{"https://api-stage.example.com/events/e1"});
}

// Runs the same steps against an authority that issues and rotates its own tokens. Since their
// values are not known in advance, the test asks the authority what each token is worth.
TEST_F(TavitOAuth2ClientsTest, SignsInRefreshesExchangesAndScopesAnEventAtAConformingServer) {
    standins::service::SignInAuthority& authority = serveAsAuthority();
    auto client = signInOnDevice(context());
    // The helper waits for the notification only; the activation may come later.
    tavit::testing::waitUntil(
        loop_, [&] { return activations_ == 1; }, "the host comes to the front");
    ASSERT_TRUE(lastUser_ && *lastUser_);
    EXPECT_EQ((*lastUser_)->userId, "user-1");
    // Copied, because the client's own field changes with each rotation below.
    const std::optional<std::string> first = client->clientConfig.refreshToken;
    ASSERT_TRUE(first);
    // Gives the client a refresh token belongs to, and nothing once the token has been rotated
    // away.
    EXPECT_EQ(authority.liveRefreshTokenClient(*first), std::string(TavitForMacOAuth2Client::kClientId));
    EXPECT_EQ(storedRefreshToken(keychain_), first);

    // A refresh of the expired access token rotates the refresh token; the keychain follows.
    client->clientConfig.accessTokenExpiry = std::chrono::system_clock::now() - 1s;
    auto refreshed = await(client->authorize());
    ASSERT_TRUE(refreshed.value && *refreshed.value) << asOAuth2Error(refreshed.error).description();
    const std::optional<std::string> second = client->clientConfig.refreshToken;
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(authority.liveRefreshTokenClient(*first)) << "rotated";
    // A missing access token becomes an empty string, which the authority does not accept, so the
    // check fails instead of throwing.
    EXPECT_TRUE(authority.accessTokenGrants(client->clientConfig.accessToken.value_or("")));
    EXPECT_EQ(storedRefreshToken(keychain_), second);

    // A web app asks for a refresh token of its own client: the exchange names the calling client, the
    // issued token belongs to the web app, and the sign-in's own token rotates once more.
    auto exchanged = await(client->getRefreshToken(std::string("web-app"), "T1"));
    ASSERT_TRUE(exchanged.value && *exchanged.value) << asOAuth2Error(exchanged.error).description();
    EXPECT_EQ(authority.liveRefreshTokenClient(**exchanged.value), std::string("web-app"));
    EXPECT_EQ(routes_.tokenRequests(kExchange).back().field("client_id"), TavitForMacOAuth2Client::kClientId);
    const std::optional<std::string> third = client->clientConfig.refreshToken;
    EXPECT_NE(third, second);
    // The exchange replaces the sign-in's token as well, so the keychain has to follow here too. A
    // stale entry would make the next start present a rotated token.
    EXPECT_EQ(storedRefreshToken(keychain_), third);

    // A presentation's request the service refuses is retried with an access token for its event only,
    // from a refresh token the sign-in exchanged for the presentation's client.
    auto presentation = TavitPowerPointAddinOAuth2Client::make(actor_, {}, context());
    // Trace lines of this client are recorded too, so the search for secrets in `TearDown` covers
    // them.
    logEverything(*presentation);
    auto delegate = std::make_shared<ExchangingDelegate>(client);
    presentation->delegate = delegate;
    presentation->updateResource(OAuth2Resource::event("e1"));
    standins::service::ServiceApiRoutes api(server_, "/eu1/api/development/");
    api.serveEvent("e1", Reply::json(R"({"uuid":"e1","name":"Town hall","code":"123","hash":"h"})"));
    // The decision is made per request by the authority, and only for this event's address; a
    // valid token for something else is refused.
    api.acceptTokensWhere([&authority](const std::string& token, const std::string&) {
        return authority.accessTokenGrants(token, "https://api-stage.example.com/events/e1");
    });
    TavitApiClient apiClient({Environment::stage,
                              {server_.baseUrl(), server_.baseUrl(), server_.baseUrl()},
                              platform::http::TlsTrust::only(server_.authority().certificatePem())},
                             io_, {});
    apiClient.authInterceptor = std::make_shared<OAuth2RetryHandler>(presentation);
    auto event = await(apiClient.fetchEvent("e1"));
    ASSERT_TRUE(event.value && *event.value);
    EXPECT_EQ((*event.value)->name, "Town hall");
    // One refusal for the first request without a token; the retry is accepted.
    EXPECT_EQ(api.refusals(), 1U);
    const auto refreshes = routes_.tokenRequests("refresh_token");
    EXPECT_EQ(refreshes.back().field("client_id"), TavitPowerPointAddinOAuth2Client::kClientId);
    EXPECT_EQ(refreshes.back().fields("resource"),
              std::vector<std::string>{"https://api-stage.example.com/events/e1"});
    EXPECT_EQ(authority.accessTokenResources(presentation->clientConfig.accessToken.value_or("")),
              std::vector<std::string>{"https://api-stage.example.com/events/e1"});
    // The counterpart of the check above: the same token does not open another event.
    EXPECT_FALSE(authority.accessTokenGrants(presentation->clientConfig.accessToken.value_or(""),
                                             "https://api-stage.example.com/events/other"));
    // Still just the first sign-in: the refresh, the exchange, the presentation's refresh and the
    // restored clients announced nothing.
    EXPECT_EQ(posted(), std::vector<std::string>{"authorizationSucceeded"});
}

// Plays a stolen token in order: copy, rotation by the rightful client, reuse by the copy, and
// then the rightful client's next call. Each client learns of the revocation only from its own
// request.
TEST_F(TavitOAuth2ClientsTest, ReusingARotatedRefreshTokenSignsTheUserOut) {
    standins::service::SignInAuthority& authority = serveAsAuthority();
    auto client = signInOnDevice(context());
    const std::optional<std::string> copied = client->clientConfig.refreshToken;
    ASSERT_TRUE(copied);

    // The sign-in refreshes: the copied token is a rotated one now.
    client->clientConfig.accessTokenExpiry = std::chrono::system_clock::now() - 1s;
    ASSERT_TRUE(await(client->authorize()).value);
    ASSERT_NE(client->clientConfig.refreshToken, copied);

    // Somebody else, who copied the token before (another machine, another keychain), uses it: the server
    // revokes the family, and that copy's sign-in ends too.
    TavitOAuth2Context elsewhere = context();
    // With the shared keychain, the copy's sign-out would delete the user's entry, and the check
    // further down that it is still there would fail.
    elsewhere.keychain = std::make_shared<platform::keychain::MemoryKeychain>();
    auto copy = TavitForMacOAuth2Client::make(actor_, {}, elsewhere);
    logEverything(*copy);
    // No access token is set, so `authorize()` has to send the copied refresh token.
    copy->clientConfig.refreshToken = copied;
    auto reused = await(copy->authorize());
    EXPECT_EQ(asOAuth2Error(reused.error).kind(), OAuth2Error::Case::invalidGrant);
    // Revoking the family also ends the newer token that the user's client received from its own
    // refresh.
    EXPECT_EQ(authority.revokedFamilies(), 1);
    EXPECT_FALSE(copy->clientConfig.refreshToken);
    EXPECT_EQ(count("authorizationDeleted"), 1U);

    // The user's next exchange meets the revoked family: the user is signed out, the keychain emptied,
    // and the web app gets no token (and no error).
    ASSERT_TRUE(storedRefreshToken(keychain_));
    // Up to this call the user's client still holds its token and its keychain entry, as nothing
    // has told it about the revocation.
    auto none = await(client->getRefreshToken(std::string("web-app"), "T9"));
    ASSERT_TRUE(none.value) << asOAuth2Error(none.error).description();
    EXPECT_FALSE(*none.value);
    EXPECT_FALSE(client->clientConfig.refreshToken);
    EXPECT_FALSE(client->clientConfig.accessToken);
    EXPECT_FALSE(client->authorizedUser());
    EXPECT_FALSE(storedRefreshToken(keychain_));
    // One from the copy and one from the user's client, which share the notification centre.
    EXPECT_EQ(count("authorizationDeleted"), 2U);

    // Both ends are told above debug level, with the server's reason.
    const auto warnings =
        log_.messagesAtLeast(platform::log::Level::warning, "The refresh token is no longer valid");
    ASSERT_EQ(warnings.size(), 2U);
    // The two clients hear different reasons: the copy that a family was revoked because of its
    // request, the user's client that its token is revoked. The second also carries the trace ID
    // given to `getRefreshToken`.
    EXPECT_NE(warnings[0].find("its token family has been revoked"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("[traceId: T9] Error: The refresh token has been revoked."), std::string::npos)
        << warnings[1];
}

// Covers both ways a server's explanation travels: into a warning when a sign-in fails in the
// background, and into the exception when a caller waits for the result.
TEST_F(TavitOAuth2ClientsTest, TheServersErrorDescriptionReachesWarningsAndTheHostApisError) {
    standins::service::SignInAuthority& authority = serveAsAuthority();
    auto client = TavitForMacOAuth2Client::make(actor_, {}, context());
    auto started = await(client->startAuthorization(false));
    ASSERT_TRUE(started.value);
    // Refused before the clock is moved, so a poll after the sleep finds the refusal.
    ASSERT_TRUE(authority.denyDevice(started.value->userCode));
    // The same bounded stepping as in `signInOnDevice`, ended by the failure notification.
    for (int poll = 0; poll < 5 && count("authorizationFailed") == 0; ++poll) {
        tavit::testing::waitUntil(
            loop_, [&] { return count("authorizationFailed") > 0 || loop_.clock().pending() > 0; });
        if (count("authorizationFailed") == 0) {
            loop_.advance(1s);
        }
    }
    ASSERT_EQ(count("authorizationFailed"), 1U);
    EXPECT_EQ(log_.messagesAtLeast(platform::log::Level::warning, "Authorization failed: ").at(0),
              "Authorization failed: The user refused the device.");

    // An exchange the server refuses for another reason throws its description to the host API.
    client->clientConfig.refreshToken = "RT-unknown";
    // The authority knows neither this token nor this client, but its answer is about the
    // audience, so the client sees `invalidTarget` and not `invalidGrant`, and does not sign out.
    auto refused = await(client->getRefreshToken(std::string("nobody"), "T2"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(asOAuth2Error(refused.error).kind(), OAuth2Error::Case::invalidTarget);
    try {
        // The error is held as an exception pointer, so it has to be thrown again to read
        // `what()`, the text a host API caller would see.
        std::rethrow_exception(refused.error);
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "The audience is no client of this server.");
    }
    EXPECT_EQ(client->clientConfig.refreshToken, "RT-unknown") << "no sign-out for another error";
}

// A check of the check: if the capture missed what clients log, the search in `TearDown` would
// find nothing and pass for the wrong reason.
TEST_F(TavitOAuth2ClientsTest, TheSecretCheckReadsTheRecordsTheClientsWrite) {
    // The records of this test's own capture: a line that reaches a client's logger with a token is caught
    // (written to the logger itself, past the redaction every line of the library goes through).
    testing::RecordedLog own;
    // The two leaked tokens are deliberately not added to `secrets_`, as `TearDown` searches the
    // log for whatever is listed there.
    auto client = TavitForMacOAuth2Client::make(actor_, {}, context());
    client->clientConfig.refreshToken = "RT-leaked";
    client->logger()->warn("OAuth2", std::nullopt, std::nullopt, std::nullopt,
                           [&] { return "Refreshing with " + *client->clientConfig.refreshToken; });
    auto presentation = TavitPowerPointAddinOAuth2Client::make(actor_, {}, context());
    // Lowers the relay's level so that the trace line below gets through; the warning above got
    // through without it.
    logEverything(*presentation);
    presentation->logger()->trace("OAuth2", std::nullopt, std::nullopt, std::nullopt,
                                  [] { return std::string("Bearer AT-leaked"); });
    EXPECT_EQ(own.linesHolding({"RT-leaked"}).size(), 1U);
    EXPECT_EQ(own.linesHolding({"AT-leaked"}).size(), 1U);
    // A token nobody logged must not match, so the two hits above come from the text and not from
    // a search that matches everything.
    EXPECT_TRUE(own.linesHolding({"RT-other"}).empty());
}

}  // namespace
}  // namespace tavit::addin::services
