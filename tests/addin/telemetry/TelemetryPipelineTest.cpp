// The add-in's telemetry as it is wired at connection: the API destination over the service client, then
// the file destination, behind one client whose tasks run on a thread pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "../../common/telemetry/TelemetryTestSupport.h"
#include "tavit/addin/services/TavitApiClient.h"
#include "tavit/addin/telemetry/TavitApiTelemetryDestination.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/common/telemetry/FileTelemetryDestination.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::telemetry {
namespace {

using common::environment::Environment;
using common::telemetry::FileTelemetryDestination;
using common::telemetry::IntegrationUpdateTelemetryEvent;
using common::telemetry::TelemetryClient;
using common::telemetry::testing::readRecords;
using common::telemetry::testing::TempFolder;
using services::TavitApiClient;
using standins::service::RecordedRequest;
using standins::service::Reply;
using standins::service::ServiceStandIn;
using Update = IntegrationUpdateTelemetryEvent;

constexpr const char* kTelemetryPath = "/eu1/api/development/telemetry";

// Polls until `done` holds; false after `timeout`.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout = tavit::testing::kWaitLimit) {
    // The condition is tested before the clock, so even a zero timeout tests it once, and a
    // condition that comes true during the last sleep still counts. The steady clock keeps the
    // limit right if the system time changes.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The client and the step come by value because a coroutine keeps its parameters in its own frame,
// where they outlast the caller's statement. `result` is a plain pointer, so the atomic has to
// live until the task ends. It receives 1 when the step is accepted and 0 when it is refused, and
// the write comes after the tracking has finished, so a test can take it as the end of the step.
platform::async::Task<void> trackUpdate(std::shared_ptr<TelemetryClient> client, Update step,
                                        std::atomic<int>* result) {
    *result = co_await client->trackIntegrationUpdate(std::move(step)) ? 1 : 0;
}

class TelemetryPipelineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TavitApiClient::Service service{
            Environment::stage,
            {standIn_.baseUrl(), standIn_.baseUrl(), standIn_.baseUrl()},
            platform::http::TlsTrust::only(standIn_.authority().certificatePem())};
        api_ = std::make_shared<services::TavitApiClient>(
            std::move(service), io_, std::map<std::string, std::string>{{"x-client-id", "instance-1"}},
            std::nullopt, platform::log::Logger("TavitApiClient", apiLog_));
        file_ = std::make_shared<FileTelemetryDestination>(common::logmeta::Component::addin, root_.path());
        client_ =
            TelemetryClient::make({std::make_shared<TavitApiTelemetryDestination>(api_), file_},
                                  "integrations-pp-addin", {"mac", "1.14.1.3967", "computer-1", "instance-1"},
                                  {"powerpoint-addin-mac", std::nullopt, "instance-1"},
                                  {"1.14.1.3967", "computer-1", "15.1.0"}, {&pool_, &scope_});
    }

    void TearDown() override {
        // Handlers still waiting are let go first, for example when an assertion ended the test
        // early. The scope's tasks run on the pool, so the scope is closed before the pool. A
        // promise can be set only once: a test that has set `release_` itself must put a new one
        // in its place before this runs.
        release_.set_value();
        scope_.close();
        pool_.close();
    }

    // The service keeps every answer until the test lets it go.
    void holdAnswers(int status) {
        // A promise gives out its future once, so this can be called once for each `release_`. The
        // handler holds a shared future, which lets several requests wait on it together and stays
        // ready after `release_` is replaced.
        standIn_.on("POST", kTelemetryPath,
                    [released = release_.get_future().share(), status](const RecordedRequest&) {
                        released.wait();
                        return Reply::withStatus(status);
                    });
    }

    // An empty scope means delivered only after the calls that add tasks have returned; asked
    // earlier, it may just mean that nothing was spawned yet.
    bool allDelivered() {
        return eventually([&] { return scope_.size() == 0; });
    }

    ServiceStandIn standIn_;
    std::promise<void> release_;
    platform::http::IoThread io_;
    TempFolder root_;
    std::shared_ptr<platform::log::CaptureLogHandler> apiLog_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    std::shared_ptr<services::TavitApiClient> api_;
    std::shared_ptr<FileTelemetryDestination> file_;
    std::shared_ptr<TelemetryClient> client_;
    platform::async::ThreadPool pool_{"telemetry", 8};
    platform::async::AsyncScope scope_{"telemetry pipeline test"};
};

TEST_F(TelemetryPipelineTest, EventsFromManyThreadsLandWholeAndEachFileRecordWaitsForItsRequest) {
    holdAnswers(204);
    constexpr int kEvents = 50;
    constexpr int kThreads = 8;
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([this, t] {
            // Each thread takes every eighth index from its own number: thread 0 sends 0, 8 and so
            // on to 48, thread 2 sends 2, 10 and so on to 42. Threads 0 and 1 send seven events
            // and the other six send six, 50 in all with no index twice.
            for (int i = t; i < kEvents; i += kThreads) {
                client_->track(
                    common::telemetry::TelemetryTrackingEvents::ElementClick{
                        {1, "btn-show-results", "presenter-view", "slideshow", "show-" + std::to_string(i)}},
                    TelemetryClient::CustomData{{"index", common::JSONValue::integer(i)}});
            }
        });
    }
    // Every call returns while the service has answered nothing.
    for (auto& caller : callers)
        caller.join();
    // One request has to be in first, or a missing file would only show that delivery had not
    // begun.
    ASSERT_TRUE(standIn_.waitForRequests(1, tavit::testing::kWaitLimit));
    EXPECT_FALSE(std::filesystem::exists(file_->fileUrl()))
        << "a file record was written before its request ended";

    // The held handlers keep the old shared state, so they wake although the promise is replaced
    // at once. The new promise is there for `TearDown` to set.
    release_.set_value();
    release_ = std::promise<void>();
    ASSERT_TRUE(allDelivered());

    const auto records = readRecords(file_->fileUrl());
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kEvents));
    std::set<int> indexes;
    for (const auto& record : records) {
        EXPECT_EQ(record.event, "element-click");
        const auto& data = record.json["data"]["data"];
        indexes.insert(data["index"].get<int>());
        // Both values were made from the same `i`, so a record mixed from two events would not
        // match.
        EXPECT_EQ(data["entity_id"], "show-" + std::to_string(data["index"].get<int>()));
    }
    // 50 records with 50 different indexes: no event is lost and none is written twice. Their
    // order is left open.
    EXPECT_EQ(indexes.size(), static_cast<std::size_t>(kEvents));

    const auto requests = standIn_.requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(kEvents));
    for (const auto& request : requests) {
        EXPECT_FALSE(request.hasHeader("Authorization"));
        EXPECT_EQ(request.header("x-client-id"), "instance-1");
        EXPECT_EQ(nlohmann::json::parse(request.body)["data"]["data"]["item_name"], "btn-show-results");
    }
}

TEST_F(TelemetryPipelineTest, AnUpdateStepIsRefusedWhenTheServiceFailsAndStillReachesTheFile) {
    standIn_.on("POST", kTelemetryPath, Reply::json("{}", 200));
    const Update step{1,
                      "session-1",
                      1781299768000,
                      "1.14.1.3967",
                      "1.15.0.4012",
                      Update::Action::failed,
                      Update::FailureStage::installationVerification,
                      Update::FailureReason::targetBuildNotLoaded};
    // -1 stands for "not finished", which the wait below tells apart from both outcomes.
    std::atomic<int> result{-1};
    scope_.spawn(pool_, trackUpdate(client_, step, &result));
    ASSERT_TRUE(eventually([&] { return result >= 0; }));
    EXPECT_EQ(result, 0);
    ASSERT_EQ(apiLog_->records().size(), 1u);
    EXPECT_EQ(apiLog_->records()[0].message, "Unable to record telemetry event: unacceptable status 200");

    const auto records = readRecords(file_->fileUrl());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].event, "integration-update");
    EXPECT_EQ(records[0].json["data"]["data"]["stage"], "installation_verification");
    EXPECT_EQ(records[0].json["data"]["data"]["failure_reason"], "target_build_not_loaded");
    EXPECT_EQ(nlohmann::json::parse(standIn_.requests().at(0).body)["data"]["data"],
              records[0].json["data"]["data"]);

    standIn_.on("POST", kTelemetryPath, Reply::withStatus(204));
    // Without this reset the old 0 would end the next wait before the second step had run.
    result = -1;
    scope_.spawn(pool_, trackUpdate(client_, step, &result));
    ASSERT_TRUE(eventually([&] { return result >= 0; }));
    EXPECT_EQ(result, 1);
    // One record from the refused step and one from the accepted step: the service's answer does
    // not decide whether the file gets its record.
    EXPECT_EQ(readRecords(file_->fileUrl()).size(), 2u);
}

}  // namespace
}  // namespace tavit::addin::telemetry
