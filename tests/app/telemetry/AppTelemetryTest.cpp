// The app's telemetry as the start-up wires it: record() on the shared client, the API destination first
// and the file destination second, against the service stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "../../common/telemetry/TelemetryTestSupport.h"
#include "tavit/app/telemetry/TavitApiTelemetryDestination.h"
#include "tavit/app/telemetry/TelemetryAppEvents.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/telemetry/FileTelemetryDestination.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"

namespace tavit::app::telemetry {
namespace {

namespace fs = std::filesystem;
using common::telemetry::AnyEncodable;
using common::telemetry::AnyTelemetryWritable;
using common::telemetry::FileTelemetryDestination;
using common::telemetry::TelemetryClient;
using common::telemetry::testing::readRecords;
using common::telemetry::testing::TempFolder;
using standins::service::RecordedRequest;
using standins::service::Reply;
using standins::service::ServiceStandIn;

// The base address given to the destination ends at "v0.5/"; the destination appends "telemetry"
// itself.
constexpr const char* kTelemetryPath = "/eu1/api/v0.5/telemetry";
// The first four keys come from the client's own description of the app, the other four from the
// event's fields. Both groups end up side by side in one flat "data" object.
const std::set<std::string> kDataKeys = {"platform",       "appVersion", "computerId", "instanceId",
                                         "payloadVersion", "userLocale", "osVersion",  "osArch"};

// Destination and envelope are taken by value so that they live in the coroutine while the request
// is under way. The outcome is stored as 1 or 0, leaving the caller's starting value of -1 to mean
// "not finished".
platform::async::Task<void> writeOnce(std::shared_ptr<const TavitApiTelemetryDestination> destination,
                                      AnyTelemetryWritable envelope, bool snakeCase, int* result) {
    *result = co_await destination->write(std::move(envelope), snakeCase) ? 1 : 0;
}

// Returning a set lets a test compare keys exactly, whatever their order: an extra key fails just
// as a missing one does.
std::set<std::string> keysOf(const nlohmann::json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

class AppTelemetryTest : public ::testing::Test {
  protected:
    void TearDown() override {
        loop_.close();
        scope_.close();
    }

    std::shared_ptr<const TavitApiTelemetryDestination> api(
        std::map<std::string, std::string> headers = {{"x-tavitapp-version", "TavitForMac/1.14.1.3967"},
                                                      {"x-client-id", "instance-1"}}) {
        return std::make_shared<const TavitApiTelemetryDestination>(
            standIn_.url("/eu1/api/v0.5/"), headers, io_,
            platform::http::TlsTrust::only(standIn_.authority().certificatePem()),
            platform::log::Logger("TavitApiTelemetryDestination", log_));
    }

    std::shared_ptr<TelemetryClient> client() {
        // The list order is the delivery order: the API comes first and the file second. The tests
        // rely on this when they take a record in the file as the sign that the request is over.
        // The prefix plus the event's type makes the name, as in "integrations-tfm-installed".
        return TelemetryClient::make({api(), file_}, "integrations-tfm",
                                     {"mac", "1.14.1.3967", "computer-1", "instance-1"},
                                     {"tavit-for-mac", std::nullopt, "instance-1"},
                                     {"1.14.1.3967", "computer-1", "15.1.0"}, {&loop_, &scope_});
    }

    bool write(const AnyTelemetryWritable& envelope, bool snakeCase) {
        int result = -1;
        scope_.spawn(loop_, writeOnce(api(), envelope, snakeCase, &result));
        // The answer arrives through the I/O thread, so running the loop until idle once could
        // stop too early; this keeps going until the result leaves -1.
        tavit::testing::waitUntil(loop_, [&] { return result >= 0; });
        return result == 1;
    }

    // Keeps the warnings in logging order and drops other levels, so that a count of them is not
    // upset by informational messages.
    std::vector<std::string> warnings() const {
        std::vector<std::string> texts;
        for (const auto& entry : log_->records()) {
            if (entry.level == platform::log::Level::warning)
                texts.push_back(entry.message);
        }
        return texts;
    }

    ServiceStandIn standIn_;
    platform::http::IoThread io_;
    // Must be declared before the file destination, whose initialiser takes its path.
    TempFolder root_;
    std::shared_ptr<FileTelemetryDestination> file_ =
        std::make_shared<FileTelemetryDestination>(common::logmeta::Component::app, root_.path());
    std::shared_ptr<platform::log::CaptureLogHandler> log_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"app telemetry test"};
};

TEST_F(AppTelemetryTest, AnInstalledEventReachesTheApiAndThenTheFileWithTheEightKeys) {
    standIn_.on("POST", kTelemetryPath, Reply::withStatus(204));
    client()->record(TelemetryAppEvents::Installed());
    // Nothing is written by the call itself.
    EXPECT_EQ(standIn_.requestCount(), 0u);
    EXPECT_FALSE(fs::exists(file_->fileUrl()));

    // The file can exist before its first record is readable, hence both conditions. Since the
    // file is written second, the request count can be checked right afterwards.
    tavit::testing::waitUntil(
        loop_, [&] { return fs::exists(file_->fileUrl()) && !readRecords(file_->fileUrl()).empty(); });
    ASSERT_EQ(standIn_.requestCount(), 1u);
    const RecordedRequest request = standIn_.requests()[0];
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("x-client-id"), "instance-1");
    const auto body = nlohmann::json::parse(request.body);
    EXPECT_EQ(keysOf(body), (std::set<std::string>{"event", "data"}));
    EXPECT_EQ(body["event"], "integrations-tfm-installed");
    EXPECT_EQ(keysOf(body["data"]), kDataKeys);
    // The type is checked separately because the JSON library treats 2 and 2.0 as equal.
    EXPECT_TRUE(body["data"]["payloadVersion"].is_number_integer());
    EXPECT_EQ(body["data"]["payloadVersion"], 2);
    EXPECT_EQ(body["data"]["platform"], "mac");
    EXPECT_EQ(body["data"]["appVersion"], "1.14.1.3967");
    EXPECT_EQ(body["data"]["computerId"], "computer-1");

    const auto records = readRecords(file_->fileUrl());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].event, "integrations-tfm-installed");
    // Both destinations must carry the same payload, not merely the same event name.
    EXPECT_EQ(records[0].json, body);
}

TEST_F(AppTelemetryTest, EachEventIsNamedAfterItsType) {
    standIn_.on("POST", kTelemetryPath, Reply::withStatus(204));
    auto telemetry = client();
    telemetry->record(TelemetryAppEvents::Installed());
    telemetry->record(TelemetryAppEvents::Repaired());
    telemetry->record(TelemetryAppEvents::Updated());
    telemetry->record(TelemetryAppEvents::Uninstalled());
    // Waits for all four records, by which time each event's request has been made as well.
    tavit::testing::waitUntil(
        loop_, [&] { return fs::exists(file_->fileUrl()) && readRecords(file_->fileUrl()).size() == 4; });
    // A multiset ignores the order among the events but still shows a repeated or missing name.
    std::multiset<std::string> names;
    for (const auto& request : standIn_.requests())
        names.insert(nlohmann::json::parse(request.body)["event"].get<std::string>());
    EXPECT_EQ(names,
              (std::multiset<std::string>{"integrations-tfm-installed", "integrations-tfm-repaired",
                                          "integrations-tfm-updated", "integrations-tfm-uninstalled"}));
}

// Success is judged by the answer's status: 204 passes in the other tests, while 200 counts as a
// failure here. A failing API must cost one warning and not keep the event from the file.
TEST_F(AppTelemetryTest, AnApiAnswerOf200FailsAndTheFileIsStillWrittenAfterTheRequest) {
    // Starts as true so that the later check fails if the handler never ran. It is atomic because
    // the handler sets it while serving the request, outside the test's own flow.
    std::atomic<bool> fileExistedDuringRequest{true};
    standIn_.on("POST", kTelemetryPath, [&](const RecordedRequest&) {
        fileExistedDuringRequest = fs::exists(file_->fileUrl());
        return Reply::json("{}", 200).after(std::chrono::milliseconds(100));
    });
    client()->record(TelemetryAppEvents::Updated());
    tavit::testing::waitUntil(
        loop_, [&] { return fs::exists(file_->fileUrl()) && !readRecords(file_->fileUrl()).empty(); });
    EXPECT_EQ(standIn_.requestCount(), 1u);
    EXPECT_FALSE(fileExistedDuringRequest);
    const auto logged = warnings();
    ASSERT_EQ(logged.size(), 1u);
    // Searching backwards from position 0 can match at the start only, so this is a prefix test;
    // the rest of the message is left open.
    EXPECT_EQ(logged[0].rfind("Unable to record telemetry event: ", 0), 0u) << logged[0];
    EXPECT_EQ(readRecords(file_->fileUrl())[0].event, "integrations-tfm-updated");
}

TEST_F(AppTelemetryTest, TheDestinationKeepsOrConvertsKeysAndCarriesOnlyItsOwnHeaders) {
    standIn_.on("POST", kTelemetryPath, Reply::withStatus(204));
    const TelemetryClient::AppEventData<TelemetryAppEvents::Repaired> data{
        {"mac", "1.14.1.3967", "computer-1", "instance-1"},
        TelemetryAppEvents::Repaired(TelemetryAppEvents::EventFields{2, "en-US", "15.1.0", "arm64"})};
    // The envelope is put together by hand to call the destination directly, without the client
    // and its file.
    const AnyTelemetryWritable envelope{"integrations-tfm-repaired", AnyEncodable(data)};

    EXPECT_TRUE(write(envelope, false));
    EXPECT_EQ(keysOf(nlohmann::json::parse(standIn_.requests().at(0).body)["data"]), kDataKeys);
    EXPECT_TRUE(write(envelope, true));
    const auto snake = nlohmann::json::parse(standIn_.requests().at(1).body);
    // Conversion leaves the outer keys alike, as they are single words; inside "data",
    // "appVersion" becomes "app_version".
    EXPECT_EQ(keysOf(snake), (std::set<std::string>{"event", "data"}));
    EXPECT_EQ(keysOf(snake["data"]),
              (std::set<std::string>{"platform", "app_version", "computer_id", "instance_id",
                                     "payload_version", "user_locale", "os_version", "os_arch"}));

    // Passes a lower-case "accept" that clashes with the destination's own header. Header names
    // ignore case, so the two share one entry and the destination's value wins, leaving two
    // headers. The configuration is read directly; nothing is sent.
    const auto headers = api({{"x-client-id", "instance-1"}, {"accept", "text/plain"}})
                             ->session()
                             .configuration()
                             .default_headers;
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers.get("x-client-id"), "instance-1");
    EXPECT_EQ(headers.get("Accept"), "application/json");
    EXPECT_TRUE(warnings().empty());
}

TEST_F(AppTelemetryTest, NoNetworkGivesFalseAndAWarning) {
    // Reports no network whatever the machine's real state, and the ".invalid" name could not
    // resolve in any case.
    platform::http::IoThread offline(platform::http::IoThread::Options{.is_online = [] { return false; }});
    // Built here rather than by api(), which is tied to the fixture's online I/O thread; it still
    // logs to the captured log, so warnings() sees its message.
    auto destination = std::make_shared<const TavitApiTelemetryDestination>(
        "https://service.invalid/api/", std::map<std::string, std::string>{}, offline,
        platform::http::TlsTrust{}, platform::log::Logger("TavitApiTelemetryDestination", log_));
    int result = -1;
    scope_.spawn(
        loop_,
        writeOnce(destination, {"integrations-tfm-installed", AnyEncodable(TelemetryAppEvents::Installed())},
                  false, &result));
    tavit::testing::waitUntil(loop_, [&] { return result >= 0; });
    // Being offline ends in an ordinary false result, not in an exception that would leave the
    // value at -1.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(warnings().size(), 1u);
}

TEST(TelemetryAppEventsTest, FieldsComeFromTheMachineAndTheFlatDataReadsBack) {
    platform::system::SystemInfoOverrides overrides;
    overrides.os_version = platform::system::OperatingSystemVersion{15, 1, 0};
    overrides.locale_identifier = "de-CH";
    const platform::system::SystemInfo system(overrides);
    // Version numbers 15, 1, 0 are joined to "15.1.0", the locale is passed through, and an
    // architecture that is not given becomes "unknown".
    EXPECT_EQ(TelemetryAppEvents::EventFields::current(system, std::nullopt),
              (TelemetryAppEvents::EventFields{2, "de-CH", "15.1.0", "unknown"}));
    EXPECT_EQ(TelemetryAppEvents::EventFields::current(system, "arm64").osArch, "arm64");
    EXPECT_EQ(TelemetryAppEvents::Uninstalled().payloadVersion, 2);

    using Data = TelemetryClient::AppEventData<TelemetryAppEvents::Installed>;
    const Data data{
        {"mac", "1.14.1.3967", "computer-1", "instance-1"},
        TelemetryAppEvents::Installed(TelemetryAppEvents::EventFields{2, "de-CH", "15.1.0", "unknown"})};
    const common::Json json = encodeValue(data);
    // Four client values plus four event fields make eight entries at one level; nesting the two
    // groups would give fewer.
    EXPECT_EQ(json.size(), 8u);
    // Decoding has to sort the flat keys back into the two groups they came from.
    EXPECT_EQ(common::decodeJson<Data>(json), data);
}

}  // namespace
}  // namespace tavit::app::telemetry
