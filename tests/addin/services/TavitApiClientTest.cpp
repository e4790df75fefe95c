#include "tavit/addin/services/TavitApiClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/telemetry/TelemetryRecords.h"
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/standins/service/ServiceApiRoutes.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::services {
namespace {

using common::environment::Environment;
using common::telemetry::AnyEncodable;
using common::telemetry::AnyTelemetryWritable;
using standins::service::Reply;
using standins::service::ServiceStandIn;

// Signs every request it is asked to, and blanks the token it signs with: what the sign-in's retry handler
// does for the authorised calls.
class SigningInterceptor final : public AuthInterceptor {
  public:
    platform::async::Task<platform::http::Request> adapt(platform::http::Request request) override {
        request.headers.set("Authorization", "Bearer access-token");
        co_return request;
    }
    std::string redact(std::string_view text) const override { return oauth2::redactedText(text, &known_); }

  private:
    // Has to list the same token that adapt sends, or redact would leave that token in the text it
    // is given.
    const oauth2::OAuth2SecretMatcher known_{{"access-token"}};
};

AnyTelemetryWritable loginEvent() {
    using namespace common::telemetry;
    // The telemetry test looks for the referrer and computer id given here in the JSON that was
    // sent, so the two places must be changed together.
    return {"login", AnyEncodable(TelemetryTrackingEventDataWrapper<TelemetryTrackingEvents::Login>{
                         {3, "powerpoint-addin-mac"}, {}, {"1.14.1.3967", "computer-1", "15.1.0"}})};
}

// Every authorised call of the client, one after another: what each sent is at the stand-in.
struct Fetched {
    std::optional<models::TavitEvent> event;
    std::optional<models::Poll> poll;
    std::optional<std::vector<models::Poll>> polls;
    std::optional<models::FeatureFlagsEvalResponse> flags;
    std::optional<models::FeatureFlagsEvalResponse> accountFlags;
    // Set after the last call has returned. The optionals cannot show this themselves, as an empty
    // one may mean either a failed call or one that has not run yet.
    bool done = false;
};

// Each call is awaited before the next starts, which fixes the order: event, poll, all polls,
// deactivation, flags, flags with an account. Tests index requests and warnings by it, so 3 is the
// deactivation. The ids are taken by value because the coroutine outlives the expression that
// starts it; client and fetched are bare pointers that must stay valid until done is set.
platform::async::Task<void> fetchAll(const TavitApiClient* client, std::string eventUuid,
                                     std::string pollUuid, Fetched* fetched) {
    fetched->event = co_await client->fetchEvent(eventUuid);
    fetched->poll = co_await client->fetchPoll(eventUuid, pollUuid);
    fetched->polls = co_await client->fetchAllPolls(eventUuid);
    co_await client->deactivatePoll(eventUuid, pollUuid);
    fetched->flags = co_await client->getUserFeatureFlags("user/1", std::nullopt);
    // The account id holds a space, an ampersand and an equals sign, which would split or alter
    // the query if they were not escaped.
    fetched->accountFlags = co_await client->getUserFeatureFlags("user/1", std::string("acc 1&x=y"));
    fetched->done = true;
}

platform::async::Task<void> record(const TavitApiClient* client, AnyTelemetryWritable envelope,
                                   bool snakeCase, int* result) {
    *result = co_await client->recordTelemetryEvent(std::move(envelope), snakeCase) ? 1 : 0;
}

class TavitApiClientTest : public ::testing::Test {
  protected:
    void TearDown() override {
        loop_.close();
        scope_.close();
    }

    std::unique_ptr<TavitApiClient> client(std::map<std::string, std::string> headers = {}) {
        TavitApiClient::Service service{
            Environment::stage,
            {standIn_.baseUrl(), standIn_.baseUrl(), standIn_.baseUrl()},
            platform::http::TlsTrust::only(standIn_.authority().certificatePem())};
        return std::make_unique<TavitApiClient>(std::move(service), io_, std::move(headers), std::nullopt,
                                                platform::log::Logger("TavitApiClient", log_));
    }

    Fetched fetchAll(const TavitApiClient& client, const std::string& eventUuid,
                     const std::string& pollUuid) {
        Fetched fetched;
        // The coroutine writes into this local, so the wait below must finish before the function
        // returns. The qualifier is needed because the member of the same name hides the free
        // function.
        scope_.spawn(loop_, services::fetchAll(&client, eventUuid, pollUuid, &fetched));
        tavit::testing::waitUntil(loop_, [&] { return fetched.done; });
        return fetched;
    }

    bool record(const TavitApiClient& client, bool snakeCase = true) {
        // Three states in one integer: -1 while the call is running, then 0 for failure or 1 for
        // success. A bool could not tell a pending call from a failed one.
        int result = -1;
        scope_.spawn(loop_, services::record(&client, loginEvent(), snakeCase, &result));
        tavit::testing::waitUntil(loop_, [&] { return result >= 0; });
        return result == 1;
    }

    // Collects from the whole life of the log, so a test that runs the client twice finds the
    // first run's warnings ahead of the second's.
    std::vector<std::string> warnings() const {
        std::vector<std::string> texts;
        for (const auto& entry : log_->records()) {
            if (entry.level == platform::log::Level::warning)
                texts.push_back(entry.message);
        }
        return texts;
    }

    static constexpr const char* kTelemetryPath = "/eu1/api/development/telemetry";

    ServiceStandIn standIn_;
    platform::http::IoThread io_;
    std::shared_ptr<platform::log::CaptureLogHandler> log_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"api client test"};
};

TEST(TavitApiClientBaseUrl, FollowsTheEnvironmentAndTheCluster) {
    const common::endpoints::ServiceApiHosts hosts{"https://prod", "https://staging", "https://test"};
    struct Case {
        Environment environment;
        std::string expected;
    };
    // Production has a versioned path, stage and local share one address, and auth2 and auth3
    // replace api/development with their own segment on the staging host. Without a cluster the
    // path begins with eu1; the check after the loop puts us1 in its place.
    const Case cases[] = {
        {Environment::production, "https://prod/eu1/api/v0.5/"},
        {Environment::stage, "https://staging/eu1/api/development/"},
        {Environment::local, "https://staging/eu1/api/development/"},
        {Environment::auth2, "https://staging/eu1/development2/"},
        {Environment::auth3, "https://staging/eu1/development3/"},
        {Environment::test, "https://test/eu1/api/development/"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(TavitApiClient::baseUrl(testCase.environment, hosts, std::nullopt), testCase.expected);
    EXPECT_EQ(TavitApiClient::baseUrl(Environment::production, hosts, std::string("us1")),
              "https://prod/us1/api/v0.5/");
}

TEST_F(TavitApiClientTest, TelemetryIsAcceptedOnlyWith204AndNeverCarriesAuthorization) {
    standIn_.on("POST", kTelemetryPath, Reply::withStatus(204));
    auto api = client({{"x-tavitapp-version", "TavitForMac/1.14.1"}, {"accept", "text/plain"}});
    // The interceptor would sign any request passed to it, so the missing Authorization header
    // below shows that telemetry does not go through it.
    api->authInterceptor = std::make_shared<SigningInterceptor>();

    EXPECT_TRUE(record(*api));
    EXPECT_TRUE(warnings().empty());
    ASSERT_EQ(standIn_.requestCount(), 1u);
    const auto request = standIn_.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_EQ(request.header("x-tavitapp-version"), "TavitForMac/1.14.1");
    // The client was given its own accept header, in lower case and with another value. Header
    // names ignore case, so a single one must remain, and it is the client's application/json that
    // wins.
    EXPECT_EQ(request.headers.count("Accept"), 1u);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const auto body = nlohmann::json::parse(request.body);
    EXPECT_EQ(body["event"], "login");
    EXPECT_EQ(body["data"]["data"]["login_referrer"], "powerpoint-addin-mac");
    EXPECT_EQ(body["data"]["user_data"]["computer_id"], "computer-1");

    // With snakeCase off the keys keep their declared spelling: login_referrer in the first body
    // becomes loginReferrer in this one.
    EXPECT_TRUE(record(*api, false));
    const auto declared = nlohmann::json::parse(standIn_.requests().at(1).body);
    EXPECT_EQ(declared["data"]["data"]["loginReferrer"], "powerpoint-addin-mac");
    EXPECT_TRUE(declared["data"].contains("featureFlags"));
}

TEST_F(TavitApiClientTest, AnyOtherOutcomeIsAFailureWithAWarningAndNoRetry) {
    auto api = client();
    // Even a 200 with valid JSON counts as a failure, as only 204 means the event was recorded.
    // The request count of one shows that it was not sent again.
    standIn_.on("POST", kTelemetryPath, Reply::json("{}", 200));
    EXPECT_FALSE(record(*api));
    EXPECT_EQ(standIn_.requestCount(), 1u);
    standIn_.on("POST", kTelemetryPath, Reply::dropped());
    EXPECT_FALSE(record(*api));

    const auto texts = warnings();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Unable to record telemetry event: unacceptable status 200");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The rest of the text depends on how the dropped connection is reported.
    EXPECT_EQ(texts[1].rfind("Unable to record telemetry event: ", 0), 0u);
}

constexpr const char* kPoll =
    R"({"uuid":"p1","eventUuid":"e1","sectionUuid":"s1","active":true,"isQuiz":false,)"
    R"("questions":[{"uuid":"q1","pollUuid":"p1"}]})";

TEST_F(TavitApiClientTest, EachEndpointSendsItsMethodPathBodyAndQueryAndDecodesTheAnswer) {
    standins::service::ServiceApiRoutes api(standIn_, "/eu1/api/development/");
    api.serveEvent("e1", Reply::json(R"({"uuid":"e1","name":"Town hall","code":"123","hash":"h"})"));
    api.servePoll("e1", "p1", Reply::json(kPoll));
    // The same poll serves as a lone object for one endpoint and as a one-element array for the
    // other, hence the expected size of 1.
    api.servePolls("e1", Reply::json(std::string("[") + kPoll + "]"));
    api.serveDeactivation("e1", "p1", Reply::json(R"({"uuid":"p1","active":false})"));
    api.serveFeatureFlags(
        "user/1", Reply::json(R"({"experienceId":"x","flags":{"a":{"value":true},"b":{"value":2}}})"));
    auto client = this->client({{"x-client-id", "cid"}});
    client->authInterceptor = std::make_shared<SigningInterceptor>();

    const Fetched fetched = fetchAll(*client, "e1", "p1");
    ASSERT_TRUE(fetched.event);
    EXPECT_EQ(fetched.event->name, "Town hall");
    ASSERT_TRUE(fetched.poll);
    EXPECT_EQ(fetched.poll->questions.at(0).uuid, "q1");
    ASSERT_TRUE(fetched.polls);
    EXPECT_EQ(fetched.polls->size(), 1U);
    ASSERT_TRUE(fetched.flags);
    // The number has to arrive as a 64-bit integer value, not merely as something truthy, as the
    // neighbouring flag holds a boolean.
    EXPECT_EQ(fetched.flags->flags.at("b").value, models::FeatureFlagValue(std::int64_t{2}));
    EXPECT_TRUE(warnings().empty()) << warnings().front();

    struct Sent {
        std::string method, rawPath, query, body;
    };
    // Rows follow the call order of fetchAll. The raw path is compared because it keeps the
    // escapes as sent: the slash in user/1 must appear as %2F, and the account id acc 1&x=y as
    // acc%201%26x%3Dy.
    const std::vector<Sent> expected = {
        {"GET", "events/e1", "", ""},
        {"GET", "events/e1/polls-v2/p1", "", ""},
        {"GET", "events/e1/polls-v2", "", ""},
        {"PUT", "events/e1/polls-v2/p1", "", R"({"uuid":"p1","active":false})"},
        {"GET", "feature-flags/user/user%2F1", "", ""},
        {"GET", "feature-flags/user/user%2F1", "accountId=acc%201%26x%3Dy", ""},
    };
    const auto requests = api.requests();
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].rawPath);
        EXPECT_EQ(requests[i].method, expected[i].method);
        EXPECT_EQ(requests[i].rawPath, "/eu1/api/development/" + expected[i].rawPath);
        EXPECT_EQ(requests[i].query, expected[i].query);
        // Bodies are compared as parsed JSON, so key order and spacing do not matter. An empty
        // body is no valid JSON and would make the parser throw, so it is compared as text.
        if (expected[i].body.empty())
            EXPECT_EQ(requests[i].body, "");
        else
            EXPECT_EQ(nlohmann::json::parse(requests[i].body), nlohmann::json::parse(expected[i].body));
        EXPECT_EQ(requests[i].header("Authorization"), "Bearer access-token");
        EXPECT_EQ(requests[i].header("x-client-id"), "cid");
        EXPECT_EQ(requests[i].header("Accept"), "application/json");
    }
    // Request 3 is the PUT, the only one of the six with a body and so the only one checked for a
    // content type.
    EXPECT_EQ(requests[3].header("Content-Type"), "application/json");
}

TEST_F(TavitApiClientTest, IdsFromDocumentsCannotLeaveTheirPathSegment) {
    standins::service::ServiceApiRoutes api(standIn_, "/us2/api/development/");
    auto client = this->client();
    // Changes the cluster after the client was built; the paths below must then begin with us2
    // instead of eu1.
    client->clusterId = "us2";
    client->authInterceptor = std::make_shared<SigningInterceptor>();
    fetchAll(*client, "../../admin?x=1#", "p 1");
    const auto requests = standIn_.requests();
    ASSERT_EQ(requests.size(), 6U);
    // The slashes, question mark, equals sign and hash are all escaped, so the id stays one path
    // segment: it cannot climb out of events, open a query or cut the address short.
    EXPECT_EQ(requests[0].rawPath, "/us2/api/development/events/..%2F..%2Fadmin%3Fx%3D1%23");
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[1].rawPath, "/us2/api/development/events/..%2F..%2Fadmin%3Fx%3D1%23/polls-v2/p%201");
    // Every call failed with 404 and says so, with the ids as given.
    const auto texts = warnings();
    ASSERT_EQ(texts.size(), 6U);
    EXPECT_EQ(texts[0], "Unable to fetch event '../../admin?x=1#': unacceptable status 404");
    EXPECT_EQ(texts[1].rfind("Unable to fetch the poll with UUID 'p 1': ", 0), 0U);
    EXPECT_EQ(texts[2].rfind("Unable to fetch polls for event '../../admin?x=1#': ", 0), 0U);
    EXPECT_EQ(texts[3].rfind("Unable to deactivate the poll with UUID 'p 1': ", 0), 0U);
    EXPECT_EQ(texts[4].rfind("Unable to fetch the feature flags: ", 0), 0U);
}

TEST_F(TavitApiClientTest, AnAnswerNestedTooDeepIsRefusedNotWalked) {
    standins::service::ServiceApiRoutes api(standIn_, "/eu1/api/development/");
    // 100 KB, 50,000 levels: enough to overflow the stack of a recursive conversion.
    api.serveEvent("e1", Reply::json(std::string(50'000, '[') + std::string(50'000, ']')));
    std::string flags = R"({"experienceId":"x","flags":{"a":{"value":)";
    flags += std::string(50'000, '[') + std::string(50'000, ']') + "}}}";
    api.serveFeatureFlags("user/1", Reply::json(flags));
    auto client = this->client();
    client->authInterceptor = std::make_shared<SigningInterceptor>();
    const Fetched fetched = fetchAll(*client, "e1", "p1");
    EXPECT_FALSE(fetched.event);
    EXPECT_FALSE(fetched.flags);
    const auto texts = warnings();
    ASSERT_FALSE(texts.empty());
    // The event's answer is 50,000 levels deep, far past the limit of 512 named in the message.
    // The event is fetched first, so its warning is the one at index 0; the polls have no route
    // here and add warnings of their own.
    EXPECT_NE(texts[0].find("Nested more than 512"), std::string::npos) << texts[0];
}

TEST_F(TavitApiClientTest, WithoutInterceptorOrWithAnEmptyAnswerThereIsNoResult) {
    standins::service::ServiceApiRoutes api(standIn_, "/eu1/api/development/");
    api.serveEvent("e1", Reply::json(""));
    api.serveFeatureFlags("u1", Reply::json(R"({"experienceId":"x","flags":{"a":{"value":[1,2]}}})"));
    auto client = this->client();
    // Without an interceptor all six calls fail before anything is sent, so there are six warnings
    // and no requests.
    const Fetched unsent = fetchAll(*client, "e1", "p1");
    EXPECT_FALSE(unsent.event || unsent.poll || unsent.polls || unsent.flags);
    EXPECT_EQ(standIn_.requestCount(), 0U);
    const auto texts = warnings();
    ASSERT_EQ(texts.size(), 6U);
    EXPECT_EQ(texts[0], "Unable to fetch event 'e1': Auth interceptor is not initialized.");
    EXPECT_EQ(texts[3], "Unable to deactivate the poll with UUID 'p1': Auth interceptor is not initialized.");

    client->authInterceptor = std::make_shared<SigningInterceptor>();
    const Fetched empty = fetchAll(*client, "e1", "p1");
    EXPECT_FALSE(empty.event) << "a 200 without a body";
    // The first run sent nothing, so request 0 belongs to the second run and shows that the event
    // was really asked for this time.
    EXPECT_EQ(standIn_.requests().at(0).path, "/eu1/api/development/events/e1");
    const auto decoding = warnings();
    // The first run left warnings 0 to 5, so 6 is the first of the second run: the event's empty
    // body is reported as a failure even though its status was 200.
    EXPECT_EQ(decoding.at(6).rfind("Unable to fetch event 'e1': ", 0), 0U);
}

}  // namespace
}  // namespace tavit::addin::services
