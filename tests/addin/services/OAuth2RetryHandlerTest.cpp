#include "tavit/addin/services/OAuth2RetryHandler.h"

#include <gtest/gtest.h>

#include <thread>

#include "../oauth2/OAuth2TestSupport.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/services/TavitApiClient.h"
#include "tavit/async/WhenAll.h"
#include "tavit/http/IoThread.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/standins/service/ServiceApiRoutes.h"
#include "tavit/standins/service/SignInRoutes.h"

namespace tavit::addin::services {
namespace {

using namespace std::chrono_literals;
using common::JSONValue;
using oauth2::OAuth2Actor;
using platform::http::HttpError;
using platform::http::RetryDecision;
using standins::service::Reply;

constexpr const char* kEvent = R"({"uuid":"e1","name":"Town hall","code":"123","hash":"h"})";
// Carries AT-new, the token the fixture's service accepts, so a retry signed after this reply
// succeeds.
constexpr const char* kRefreshed =
    R"({"access_token":"AT-new","refresh_token":"RT-2","token_type":"bearer","expires_in":3600})";

// Builds one task per request and awaits them together, so that their refusals can overlap. The
// client is passed as a bare pointer and must outlive the returned task.
platform::async::Task<std::vector<std::optional<models::TavitEvent>>> fetchEvents(
    const TavitApiClient* client, int count) {
    std::vector<platform::async::Task<std::optional<models::TavitEvent>>> fetches;
    for (int i = 0; i < count; ++i) {
        fetches.push_back(client->fetchEvent("e1"));
    }
    co_return co_await platform::async::when_all(std::move(fetches));
}

class OAuth2RetryHandlerTest : public oauth2::testing::OAuth2Test {
  protected:
    OAuth2RetryHandlerTest() {
        signIn_.install(server_);
        api_.serveEvent("e1", Reply::json(kEvent));
        api_.acceptTokens({"AT-new"});
        actor_.setMainExecutor(&loop_);
        secrets_ = {"RT-1", "RT-2", "AT-new"};

        oauth2::OAuth2JSON settings;
        settings.emplace("client_id", JSONValue::string("cid"));
        settings.emplace("token_uri", JSONValue::string(server_.url("/oauth2/token")));
        settings.emplace("token_assume_unexpired", JSONValue::boolean(false));
        settings.emplace("keychain", JSONValue::boolean(false));
        client_ = std::make_shared<oauth2::OAuth2>(
            actor_, settings, std::make_shared<platform::keychain::MemoryKeychain>(),
            std::make_shared<platform::workspace::RecordingWorkspace>(),
            oauth2::OAuth2Clocks{systemClocks_, actor_.clock()});
        client_->setLogger(logger_);
        oauth2::OAuth2SessionConfiguration session{&io_, {}};
        session.configuration.trust = platform::http::TlsTrust::only(server_.authority().certificatePem());
        client_->setSessionConfiguration(session);
        client_->clientConfig.refreshToken = "RT-1";
        client_->clientConfig.accessToken = "AT-old";
        handler_ =
            std::make_shared<OAuth2RetryHandler>(client_, platform::log::Logger("OAuth2RetryHandler", log_));

        TavitApiClient::Service service{common::environment::Environment::stage,
                                        {server_.baseUrl(), server_.baseUrl(), server_.baseUrl()},
                                        platform::http::TlsTrust::only(server_.authority().certificatePem())};
        api_client_ =
            std::make_unique<TavitApiClient>(std::move(service), io_, std::map<std::string, std::string>{},
                                             std::nullopt, platform::log::Logger("TavitApiClient", log_));
        // The same handler stays reachable through handler_, so a test can also call its retry
        // hook directly, without any traffic.
        api_client_->authInterceptor = handler_;
    }
    // The constructor pointed actor_ at loop_; the pointer is cleared here, before the base
    // fixture is torn down.
    ~OAuth2RetryHandlerTest() override { actor_.setMainExecutor(nullptr); }

    // Returns one optional per request, empty where that request failed. If the run gave no value
    // at all, the vector is empty, and at(0) in a test throws instead of reading out of bounds.
    std::vector<std::optional<models::TavitEvent>> fetch(int count) {
        auto outcome = await(fetchEvents(api_client_.get(), count));
        EXPECT_TRUE(outcome.value);
        return outcome.value.value_or(std::vector<std::optional<models::TavitEvent>>{});
    }

    // A request without the header adds an empty string, so unsigned attempts keep their place in
    // the list and are counted too.
    std::vector<std::string> authorizations() const {
        std::vector<std::string> sent;
        for (const auto& request : api_.requests()) {
            sent.push_back(request.header("Authorization"));
        }
        return sent;
    }

    standins::service::ServiceStandIn server_;
    standins::service::SignInRoutes signIn_;
    standins::service::ServiceApiRoutes api_{server_, "/eu1/api/development/"};
    platform::http::IoThread io_;
    std::shared_ptr<platform::log::CaptureLogHandler> log_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    std::shared_ptr<oauth2::OAuth2> client_;
    std::shared_ptr<OAuth2RetryHandler> handler_;
    std::unique_ptr<TavitApiClient> api_client_;
};

TEST_F(OAuth2RetryHandlerTest, ConcurrentRefusalsShareOneAuthorizationAndAreEachRetriedOnce) {
    // The refresh answers once all three refusals have arrived, so that they all come while it runs.
    signIn_.answerToken("refresh_token", [this](const standins::service::SignInRequest&) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The deadline keeps a missing refusal from hanging the test: after ten seconds the
        // refresh answers anyway and the counts below report the failure.
        while (api_.refusals() < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        return Reply::json(kRefreshed);
    });
    const auto events = fetch(3);
    ASSERT_EQ(events.size(), 3U);
    for (const auto& event : events) {
        ASSERT_TRUE(event);
        EXPECT_EQ(event->name, "Town hall");
    }
    EXPECT_EQ(signIn_.tokenRequests("refresh_token").size(), 1U);
    EXPECT_EQ(signIn_.tokenRequests("refresh_token")[0].field("refresh_token"), "RT-1");
    // Three stale attempts are refused, one refresh runs, and three signed repeats follow: six
    // requests, of which three were refused. No repeat goes out before the last of the first
    // attempts.
    EXPECT_EQ(authorizations(),
              (std::vector<std::string>{"Bearer AT-old", "Bearer AT-old", "Bearer AT-old", "Bearer AT-new",
                                        "Bearer AT-new", "Bearer AT-new"}));
    EXPECT_EQ(api_.refusals(), 3U);
}

// More concurrent requests than the session opens connections to the service, all with a token the service
// no longer takes: only the first of them go out with it (the others are signed when their turn comes, after
// the renewal), one refresh serves them all, and every request is answered. When the refresh fails, every
// request fails with the service's own refusal, as a lone request does, after that one refresh.
TEST_F(OAuth2RetryHandlerTest, AStormOfRefusalsSendsOnlyTheFirstWaveWithTheStaleToken) {
    constexpr int kRequests = 15;
    const std::size_t connections = static_cast<std::size_t>(io_.max_connections_per_host());
    for (const bool refreshes : {true, false}) {
        SCOPED_TRACE(refreshes);
        // New routes restart the count of token requests for each pass. The records of api_ and
        // log_ carry on across passes, which is why their sizes are noted before the fetch.
        signIn_ = standins::service::SignInRoutes();
        signIn_.install(server_);
        signIn_.answerToken("refresh_token", [refreshes](const standins::service::SignInRequest&) {
            return refreshes ? Reply::json(kRefreshed) : Reply::json(R"({"error":"invalid_grant"})", 400);
        });
        // The first pass ends with a renewed access token, so the stale credentials are put back
        // before each pass.
        client_->clientConfig.accessToken = "AT-old";
        client_->clientConfig.refreshToken = "RT-1";
        const std::size_t sentBefore = api_.requests().size();
        const std::size_t refusedBefore = api_.refusals();
        const std::size_t loggedBefore = log_->records().size();

        const auto events = fetch(kRequests);
        ASSERT_EQ(events.size(), static_cast<std::size_t>(kRequests));
        std::size_t stale = 0;
        for (std::size_t i = sentBefore; i < api_.requests().size(); ++i) {
            stale += api_.requests()[i].header("Authorization") == "Bearer AT-old" ? 1 : 0;
        }
        const std::size_t refused = api_.refusals() - refusedBefore;
        if (refreshes) {
            for (const auto& event : events) {
                EXPECT_TRUE(event);
            }
            EXPECT_EQ(signIn_.tokenRequests("refresh_token").size(), 1U);
            EXPECT_EQ(stale, connections);
            EXPECT_EQ(refused, connections);
            // Each request that went out stale is sent twice and the others once. With 6
            // connections, for example, 6 stale attempts are refused and all 15 requests are then
            // answered under the new token, which makes 21.
            EXPECT_EQ(api_.requests().size() - sentBefore, kRequests + connections);
        } else {
            std::vector<std::string> warnings;
            const auto records = log_->records();
            for (std::size_t i = loggedBefore; i < records.size(); ++i) {
                if (records[i].level == platform::log::Level::warning) {
                    warnings.push_back(records[i].message);
                }
            }
            // One warning per request, all with the same text. They must name the service's 401
            // and not the token endpoint's error, so a caller sees why its own call failed.
            ASSERT_EQ(warnings.size(), static_cast<std::size_t>(kRequests));
            for (std::size_t i = 0; i < events.size(); ++i) {
                EXPECT_FALSE(events[i]);
                EXPECT_EQ(warnings[i], warnings[0]);
            }
            EXPECT_NE(warnings[0].find("401"), std::string::npos) << warnings[0];
            // No request is repeated after the failed refresh, so 15 requests give exactly 15
            // refusals, including those that were still waiting for a connection when it failed.
            EXPECT_EQ(refused, static_cast<std::size_t>(kRequests)) << "each failed on its own refusal";
            EXPECT_EQ(signIn_.tokenRequests("refresh_token").size(), 1U)
                << "those sent after the failed refresh start none of their own";
        }
    }
}

TEST_F(OAuth2RetryHandlerTest, WithoutATokenTheFirstAttemptGoesUnsignedAndASecondRefusalIsFinal) {
    client_->clientConfig.accessToken.reset();
    signIn_.queueToken("refresh_token", Reply::json(kRefreshed));
    ASSERT_TRUE(fetch(1).at(0));
    // The unsigned attempt is refused like a stale one, which starts the refresh; the repeat then
    // carries the new token.
    EXPECT_EQ(authorizations(), (std::vector<std::string>{"", "Bearer AT-new"}));

    // From here even a renewed token is refused. The second fetch sends two attempts with one
    // refresh between them, bringing the totals to four attempts and two refreshes, and its second
    // 401 starts nothing further.
    api_.acceptTokens({"AT-never"});
    client_->clientConfig.accessTokenExpiry = std::chrono::system_clock::now() + 1h;
    EXPECT_FALSE(fetch(1).at(0));
    EXPECT_EQ(authorizations().size(), 4U) << "two attempts in all";
    EXPECT_EQ(signIn_.tokenRequests("refresh_token").size(), 2U);

    // A failed authorization gives the request up.
    signIn_ = standins::service::SignInRoutes();
    signIn_.install(server_);
    signIn_.queueToken("refresh_token", Reply::json(R"({"error":"invalid_grant"})", 400));
    EXPECT_FALSE(fetch(1).at(0));
    // Only one attempt is added to the earlier four: with no new token there is nothing to sign a
    // repeat with.
    EXPECT_EQ(authorizations().size(), 5U);
}

TEST_F(OAuth2RetryHandlerTest, OnlyAFirst401IsRetried) {
    for (int status : {403, 500}) {
        SCOPED_TRACE(status);
        api_.serveEvent("e1", Reply::json("{}", status));
        api_.acceptTokens({});
        const std::size_t before = api_.requests().size();
        EXPECT_FALSE(fetch(1).at(0));
        // Exactly one request per status shows that neither 403 nor 500 leads to a repeat; the
        // check after the loop shows that they cause no token request either.
        EXPECT_EQ(api_.requests().size(), before + 1);
    }
    EXPECT_TRUE(signIn_.requests().empty());

    // What the hook answers a transport error, and an attempt that was already retried.
    platform::http::Response refused;
    refused.status = 401;
    const auto request = platform::http::Request::get(server_.url("/x"));
    // The timeout is given up although no retry has been made, because it is no 401. The 401 is
    // given up because one retry is already counted.
    for (auto [error, retries] :
         {std::pair{HttpError::transport(platform::http::UrlErrorCode::timed_out, request.url), 0},
          std::pair{HttpError::unacceptable_status(refused), 1}}) {
        auto decided = await(handler_->retry(request, error, retries));
        ASSERT_TRUE(decided.value);
        EXPECT_EQ(decided.value->kind, RetryDecision::Kind::do_not_retry);
    }
    EXPECT_TRUE(signIn_.requests().empty());
}

TEST_F(OAuth2RetryHandlerTest, AnEmptyTokenSignsNothingAndFailsTheRequest) {
    client_->clientConfig.accessToken = "";
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(fetch(1).at(0));
    // The message is looked for on standard output, not in the captured log. Ending the capture
    // here also restores the stream, so later failures print normally.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Unable to sign request: "), std::string::npos) << printed;
    // The request fails while it is being signed, so nothing reaches the service.
    EXPECT_TRUE(api_.requests().empty());
}

}  // namespace
}  // namespace tavit::addin::services
