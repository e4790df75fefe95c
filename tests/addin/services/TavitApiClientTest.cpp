#include "tavit/addin/services/TavitApiClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/telemetry/TelemetryRecords.h"
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/standins/service/ServiceStandIn.h"

namespace tavit::addin::services {
namespace {

using common::environment::Environment;
using common::telemetry::AnyEncodable;
using common::telemetry::AnyTelemetryWritable;
using standins::service::Reply;
using standins::service::ServiceStandIn;

// Signs every request it is asked to: what the sign-in's retry handler does for the authorised calls.
class SigningInterceptor final : public platform::http::Interceptor {
  public:
    platform::async::Task<platform::http::Request> adapt(platform::http::Request request) override {
        request.headers.set("Authorization", "Bearer access-token");
        co_return request;
    }
};

AnyTelemetryWritable loginEvent() {
    using namespace common::telemetry;
    return {"login", AnyEncodable(TelemetryTrackingEventDataWrapper<TelemetryTrackingEvents::Login>{
                         {3, "powerpoint-addin-mac"}, {}, {"1.14.1.3967", "computer-1", "15.1.0"}})};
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

    bool record(const TavitApiClient& client, bool snakeCase = true) {
        int result = -1;
        scope_.spawn(loop_, services::record(&client, loginEvent(), snakeCase, &result));
        EXPECT_TRUE(loop_.run_until([&] { return result >= 0; }));
        return result == 1;
    }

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
    api->authInterceptor = std::make_shared<SigningInterceptor>();

    EXPECT_TRUE(record(*api));
    EXPECT_TRUE(warnings().empty());
    ASSERT_EQ(standIn_.requestCount(), 1u);
    const auto request = standIn_.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_EQ(request.header("x-tavitapp-version"), "TavitForMac/1.14.1");
    EXPECT_EQ(request.headers.count("Accept"), 1u);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const auto body = nlohmann::json::parse(request.body);
    EXPECT_EQ(body["event"], "login");
    EXPECT_EQ(body["data"]["data"]["login_referrer"], "powerpoint-addin-mac");
    EXPECT_EQ(body["data"]["user_data"]["computer_id"], "computer-1");

    EXPECT_TRUE(record(*api, false));
    const auto declared = nlohmann::json::parse(standIn_.requests().at(1).body);
    EXPECT_EQ(declared["data"]["data"]["loginReferrer"], "powerpoint-addin-mac");
    EXPECT_TRUE(declared["data"].contains("featureFlags"));
}

TEST_F(TavitApiClientTest, AnyOtherOutcomeIsAFailureWithAWarningAndNoRetry) {
    auto api = client();
    standIn_.on("POST", kTelemetryPath, Reply::json("{}", 200));
    EXPECT_FALSE(record(*api));
    EXPECT_EQ(standIn_.requestCount(), 1u);
    standIn_.on("POST", kTelemetryPath, Reply::dropped());
    EXPECT_FALSE(record(*api));

    const auto texts = warnings();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Unable to record telemetry event: unacceptable status 200");
    EXPECT_EQ(texts[1].rfind("Unable to record telemetry event: ", 0), 0u);
}

}  // namespace
}  // namespace tavit::addin::services
