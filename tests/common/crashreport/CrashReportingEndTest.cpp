// The end of crash reporting at a disconnection: what the client holds goes out while its executor and I/O
// thread run, before they stop.
#include "tavit/common/crashreport/CrashReportingEnd.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "CrashReportTestSupport.h"
#include "tavit/async/Runtime.h"

namespace tavit::common::crashreport {
namespace {

using testing::CrashReportTest;

// The reading of an earlier run's report waits behind a gate on the client's pool, so that only the end's
// flush queues it; the gate opens once it is queued. Flushed after the pools stopped, it could not go out.
TEST_F(CrashReportTest, TheEndSendsWhatTheClientHoldsBeforeItsServicesStop) {
    const std::string id(32, 'f');
    std::ofstream(folder_ / "crash-earlier.json")
        << nlohmann::json{{"event_id", id}, {"level", "fatal"}}.dump();
    SentryInit init;
    init.configure(dsn(), environment::Environment::test, "instance-1");
    init.options.random = [] { return 0.0; };
    init.options.database_path = folder_;
    init.options.enable_crash_handler = false;
    // The add-in's runtime, over the test's loop as its main executor, and I/O thread.
    platform::async::Runtime runtime(loop_, {.utility_threads = 1});
    platform::http::IoThread io;
    std::promise<void> gate;
    runtime.utility().post([opened = gate.get_future().share()] { opened.wait(); });
    platform::http::SessionConfiguration configuration;
    configuration.trust = platform::http::TlsTrust::only(testing::testAuthority().certificatePem());
    ASSERT_TRUE(
        reporter_->start(init.options, {platform::http::Session(io, configuration), &runtime.utility()}));

    std::thread opener([&] {
        platform::async::ManualMainLoop still;
        tavit::testing::waitUntil(
            still, [&] { return reporter_->queued_envelopes() == 1; },
            "the end's flush to queue the earlier run's report");
        gate.set_value();
    });
    endCrashReporting(*reporter_, runtime, io, std::chrono::seconds(60));
    opener.join();
    EXPECT_FALSE(reporter_->is_started());
    ASSERT_EQ(envelopes_.envelopes().size(), 1U);
    EXPECT_EQ(envelopes_.envelopes()[0].header.at("event_id"), id);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "crash-earlier.json"));
}

// A burst of errors is logged just before the end while other work holds the client's pool, so that their
// events, each held by the crash handler, are not built yet as the end flushes: all of them go out before
// the pool and the I/O thread stop, and none is left stored for the next start.
TEST_F(CrashReportTest, TheEndSendsEveryEventCapturedJustBeforeIt) {
    SentryInit init;
    init.configure(dsn(), environment::Environment::test, "instance-1");
    init.options.random = [] { return 0.0; };
    init.options.database_path = folder_;
    init.options.max_queued_envelopes = 256;
    ASSERT_TRUE(init.options.enable_crash_handler);
    platform::async::Runtime runtime(loop_, {.utility_threads = 2});
    platform::http::IoThread io;
    platform::http::SessionConfiguration configuration;
    configuration.trust = platform::http::TlsTrust::only(testing::testAuthority().certificatePem());
    ASSERT_TRUE(
        reporter_->start(init.options, {platform::http::Session(io, configuration), &runtime.utility()}));

    for (int thread = 0; thread < 2; ++thread) {
        runtime.utility().post([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    }
    std::set<std::string> captured;
    for (int i = 0; i < 148; ++i) {
        platform::crash::Event event;
        event.level = platform::crash::Level::error;
        event.message = "logged just before the end, " + std::to_string(i);
        const auto id = reporter_->capture_event(event);
        ASSERT_TRUE(id);
        captured.insert(*id);
    }
    endCrashReporting(*reporter_, runtime, io, std::chrono::seconds(60));
    EXPECT_FALSE(reporter_->is_started());
    std::set<std::string> received;
    for (const auto& envelope : envelopes_.envelopes()) {
        received.insert(envelope.header.value("event_id", std::string()));
    }
    EXPECT_EQ(received.size(), captured.size());
    EXPECT_EQ(received, captured);
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("envelope-")) << entry.path();
    }
    EXPECT_TRUE(envelopes_.refusals().empty());
}

}  // namespace
}  // namespace tavit::common::crashreport
