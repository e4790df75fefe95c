#include "tavit/common/logging/NewRelicLogBatchEngine.h"

#include <gtest/gtest.h>

#include "LogServiceTestSupport.h"
#include "tavit/common/endpoints/ServiceEndpoints.h"
#include "tavit/config/Deployment.h"
#include "tavit/testing/Wait.h"

namespace tavit::common::logging {
namespace {

using namespace std::chrono_literals;
using environment::Environment;
using logmeta::Component;
using testing::LogServiceTest;
using testing::Reply;
using testing::ServiceStandIn;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class NewRelicLogBatchEngineTest : public LogServiceTest {};

TEST_F(NewRelicLogBatchEngineTest, TheHundredthEntrySendsOneRequestWithExactlyTheHundredEntries) {
    const auto engine = makeEngine();
    logRecords(engine, 99);
    // With 99 entries no transfer may be under way, which places the limit at exactly 100.
    EXPECT_EQ(io_.active(), 0U);
    // The arguments are count and first number, so this adds the single entry "record 99".
    logRecords(engine, 1, 99);
    const auto documents = uploads(1);
    ASSERT_EQ(documents.size(), 1U);
    EXPECT_EQ(messages(documents[0]), numbered(0, 100));
    // The batch was emptied: the next periodic flush finds nothing to send.
    EXPECT_FALSE(advanceStartsAnUpload(2s));
    EXPECT_EQ(standIn_.requestCount(), 1U);
}

TEST_F(NewRelicLogBatchEngineTest, ThePeriodicFlushSendsTheRestAndAnEmptyBatchNothing) {
    // Has to be set before makeEngine, which copies the period into the engine's dependencies; a
    // later change would not reach this engine.
    period_ = 5s;
    const auto engine = makeEngine();
    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_FALSE(advanceStartsAnUpload(5s));
    }
    // The flush of the 100th entry does not move the loop's next turn.
    loop_.advance(2s);
    // Empty flushes ran at 5, 10 and 15 seconds and the clock now stands at 17. Of the 103 entries
    // 100 go out at once and 3 stay behind for the turn at 20 seconds, which the next two steps
    // approach to within 1 ms and then reach. Had the full batch restarted the period, the turn
    // would come at 22.
    logRecords(engine, 103);
    ASSERT_EQ(uploads(1).size(), 1U);
    EXPECT_FALSE(advanceStartsAnUpload(3s - 1ms));
    EXPECT_TRUE(advanceStartsAnUpload(1ms));
    const auto documents = uploads(2);
    ASSERT_EQ(documents.size(), 2U);
    EXPECT_EQ(messages(documents[0]), numbered(0, 100));
    EXPECT_EQ(messages(documents[1]), numbered(100, 3));
    // The flush at 20 seconds emptied the batch, so the turn at 25 has nothing to send.
    EXPECT_FALSE(advanceStartsAnUpload(5s));
}

TEST_F(NewRelicLogBatchEngineTest, UploadsTheGzippedDocumentWithTheServicesHeaders) {
    const auto engine = makeEngine();
    // HResult is set here and again in the call, and the call's value must win. Component is set
    // only here and must still appear in the context.
    NewRelicLogHandler handler(platform::log::Level::debug, {{"HResult", "0x0"}, {"Component", "registry"}},
                               "OfficeRegistry", engine, [] { return testing::workedExampleTime(); });
    const platform::log::Metadata metadata{{"HResult", "0x80004005"},
                                           {"Paths", platform::log::MetadataValue::Array{"a", "b"}}};
    handler.log(platform::log::LogRecord{platform::log::Level::warning, "Row is missing.", metadata,
                                         "/src/OfficeRegistry.cpp", "readRows(from:)", 120});
    loop_.run_until_idle();
    // A single entry is far below 100, so it takes the fixture's default period of two seconds to
    // send it.
    loop_.advance(2s);
    ASSERT_EQ(uploads(1).size(), 1U);

    const auto request = standIn_.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/log/v1");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Api-Key"), config::kLogIngestKeyNonProduction);
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_EQ(request.header("Content-Encoding"), "gzip");
    // Guards the two reads below. They check the gzip signature as unsigned bytes, because 0x8B
    // would be negative where char is signed.
    ASSERT_GE(request.body.size(), 2U);
    EXPECT_EQ(static_cast<unsigned char>(request.body[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>(request.body[1]), 0x8B);
    // Parsed documents are compared, so key order and spacing do not matter. The timestamp is the
    // fixed clock in milliseconds since 1970, while the ISO form drops the milliseconds and shows
    // local time with its offset. File path and function are sent whole, not shortened as in the
    // local logs, and the array becomes the text "[a, b]".
    EXPECT_EQ(nlohmann::json::parse(platform::compression::gunzip(request.body)),
              nlohmann::json::parse(R"json([{
        "common": {"attributes": {"instanceId": "0d6f3c1e-6a52-4a4b-9d0e-3f1f2b7c8a90",
                                  "applicationVersion": "1.14.1.3967", "platform": "mac",
                                  "application": "TavitPowerpointAddin"}},
        "logs": [{"timestamp": 1797108153120, "message": "Row is missing.",
                  "attributes": {"level": "warning", "file": "/src/OfficeRegistry.cpp",
                                 "function": "readRows(from:)", "line": 120,
                                 "iso8601Timestamp": "2026-12-12T21:42:33+01:00", "thread": "OfficeRegistry",
                                 "context": {"HResult": "0x80004005", "Component": "registry",
                                             "Paths": "[a, b]"}}}]
    }])json"));
}

TEST_F(NewRelicLogBatchEngineTest, TheEnvironmentChoosesTheKeyAndTheComponentTheApplication) {
    struct Case {
        Environment environment;
        Component component;
        std::string_view key;
        const char* application;
    };
    const Case cases[] = {
        {Environment::production, Component::addin, config::kLogIngestKeyProduction, "TavitPowerpointAddin"},
        {Environment::production, Component::app, config::kLogIngestKeyProduction, "TavitForMac"},
        {Environment::stage, Component::app, config::kLogIngestKeyNonProduction, "TavitForMac"},
        {Environment::auth2, Component::addin, config::kLogIngestKeyNonProduction, "TavitPowerpointAddin"},
        {Environment::auth3, Component::addin, config::kLogIngestKeyNonProduction, "TavitPowerpointAddin"},
        {Environment::test, Component::addin, config::kLogIngestKeyNonProduction, "TavitPowerpointAddin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(environment::rawValue(c.environment)) + " " + c.application);
        standIn_.clearRequests();
        const auto engine = makeEngine(c.environment, c.component);
        ASSERT_TRUE(engine);
        logRecords(engine, 100);
        const auto documents = uploads(1);
        ASSERT_EQ(documents.size(), 1U);
        EXPECT_EQ(standIn_.requests()[0].header("Api-Key"), c.key);
        EXPECT_EQ(documents[0].at(0).at("common").at("attributes").at("application"), c.application);
    }
    // The local environment gets no engine at all, and keep passes the null pointer on without
    // storing it.
    EXPECT_EQ(makeEngine(Environment::local), nullptr);
}

TEST_F(NewRelicLogBatchEngineTest, AFailedUploadIsNotRetriedAndLaterBatchesStillGoOut) {
    // Takes the place of the route from SetUp. The counter lives in the lambda, hence mutable: the
    // first call answers 500 and later ones 202.
    standIn_.on("POST", "/log/v1", [calls = 0](const standins::service::RecordedRequest&) mutable {
        return Reply::withStatus(++calls == 1 ? 500 : 202);
    });
    const auto engine = makeEngine();
    logRecords(engine, 100);
    ASSERT_EQ(uploads(1).size(), 1U);
    logRecords(engine, 100, 100);
    const auto documents = uploads(2);
    ASSERT_EQ(documents.size(), 2U);
    // The second upload must hold records 100 to 199 only, so the failed batch was not put back in
    // front of them.
    EXPECT_EQ(messages(documents[1]), numbered(100, 100));
    // A full period passes without a transfer, which rules out a delayed second attempt as well.
    EXPECT_FALSE(advanceStartsAnUpload(2s));
    EXPECT_EQ(standIn_.requestCount(), 2U);
}

// Status 307 asks the client to repeat the same method and body at the new address, so a client
// that followed it would show up as a POST at the other server.
TEST_F(NewRelicLogBatchEngineTest, ARedirectIsNotFollowedSoTheKeyStaysWithTheService) {
    ServiceStandIn& elsewhere = otherServer_.emplace(ServiceStandIn::Options{&testing::testAuthority()});
    elsewhere.on("POST", "/collect", Reply::json("{}", 202));
    standIn_.on("POST", "/log/v1", Reply::redirect(307, elsewhere.url("/collect")));
    const auto engine = makeEngine();
    logRecords(engine, 100);
    // Waiting for idle I/O as well as for the request gives a followed redirect the time to arrive
    // before the count is checked.
    tavit::testing::waitUntil(loop_, [&] { return standIn_.requestCount() == 1 && io_.active() == 0; });
    EXPECT_EQ(elsewhere.requestCount(), 0U);
}

TEST_F(NewRelicLogBatchEngineTest, ABatchSentToAClosedPortIsLostAndTheNextOneArrives) {
    int port = 0;
    {
        // Started only to obtain a port number; once the block ends, nothing listens on that port.
        ServiceStandIn closed(ServiceStandIn::Options{&testing::testAuthority()});
        port = closed.port();
    }
    const auto engine = makeEngine(Environment::stage, Component::addin,
                                   "https://127.0.0.1:" + std::to_string(port) + "/log/v1", dependencies());
    logRecords(engine, 100);
    // No server can count this request, so the end of the transfer is the only sign that the
    // upload has failed.
    tavit::testing::waitUntil(loop_, [&] { return io_.active() == 0; });

    // Takes over the same port, so the engine's unchanged address now leads to a working server.
    // It lives in the fixture because it must outlast the engines.
    ServiceStandIn& reopened =
        otherServer_.emplace(ServiceStandIn::Options{&testing::testAuthority(), "127.0.0.1", port});
    reopened.on("POST", "/log/v1", Reply::json("{}", 202));
    logRecords(engine, 100, 100);
    tavit::testing::waitUntil(loop_, [&] { return reopened.requestCount() == 1 && io_.active() == 0; });
    const auto requests = reopened.requests();
    // One request with records 100 to 199 shows that the first batch was not sent again once the
    // port answered.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(messages(nlohmann::json::parse(platform::compression::gunzip(requests[0].body))),
              numbered(100, 100));
}

TEST_F(NewRelicLogBatchEngineTest, SendsOnlyToServersOfTheTrustedAuthority) {
    static const standins::service::TestCertificateAuthority otherAuthority("Other CA");
    ServiceStandIn& impostor = otherServer_.emplace(ServiceStandIn::Options{&otherAuthority});
    // The default dependencies trust the test authority alone, so a server with a certificate from
    // the other one must be refused.
    const auto engine =
        makeEngine(Environment::stage, Component::addin, impostor.url("/log/v1"), dependencies());
    // A production process does not trust the test authority, not even when pointed at the stand-in.
    const auto production = endpoints::ServiceEndpoints::standIn(Environment::production, standIn_.baseUrl(),
                                                                 testing::testAuthority().certificatePem());
    const auto productionEngine = makeEngine(Environment::production, Component::addin,
                                             production.logServiceUS, dependencies(production.trust));
    logRecords(engine, 100);
    logRecords(productionEngine, 100);
    tavit::testing::waitUntil(loop_, [&] { return io_.active() == 0; });
    // The connections fail while the certificate is checked, before an HTTP request is sent, so
    // both servers count none.
    EXPECT_EQ(impostor.requestCount(), 0U);
    EXPECT_EQ(standIn_.requestCount(), 0U);

    // The same batch reaches the stand-in from an environment that trusts its authority.
    const auto stage = endpoints::ServiceEndpoints::standIn(Environment::stage, standIn_.baseUrl(),
                                                            testing::testAuthority().certificatePem());
    const auto stageEngine =
        makeEngine(Environment::stage, Component::addin, stage.logServiceUS, dependencies(stage.trust));
    logRecords(stageEngine, 100);
    EXPECT_EQ(uploads(1).size(), 1U);
}

TEST_F(NewRelicLogBatchEngineTest, WithoutAnIngestKeyNothingIsSent) {
    const auto engine = keep(std::make_shared<NewRelicLogBatchEngine>(
        std::map<std::string, std::string>{}, standIn_.url("/log/v1"), "", dependencies()));
    // The engine is built directly and not through LoggingSetup, so the test has to start the
    // periodic flush itself.
    engine->startPeriodicFlush();
    // 150 entries pass the limit of 100 and leave 50 over, so the full batch and the periodic
    // flush below both get their chance to send.
    logRecords(engine, 150);
    EXPECT_FALSE(advanceStartsAnUpload(2s));
    EXPECT_EQ(standIn_.requestCount(), 0U);
}

}  // namespace
}  // namespace tavit::common::logging
