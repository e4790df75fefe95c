// The fixture of the client's tests: the service stand-in with an envelope route, an I/O thread, and a
// manual main loop as the executor the client sends on, so that nothing is sent until the test turns it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/http/IoThread.h"
#include "tavit/standins/service/EnvelopeRoute.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::crash::testing {

using standins::service::Envelope;
using standins::service::EnvelopeRoute;
using standins::service::ServiceStandIn;
using standins::service::TestCertificateAuthority;

inline constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kProject = "42";

inline const TestCertificateAuthority& testAuthority() {
    static const TestCertificateAuthority authority;
    return authority;
}

class CrashTest : public ::testing::Test {
  protected:
    CrashTest() {
        standIn_.on("POST", std::string("/api/") + kProject + "/envelope/", envelopes_.route());
        char pattern[] = "/tmp/tavit-crash-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    ~CrashTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // The clients' transports close with the loop closed: their tasks are then parked, not waiting for a
    // loop nobody turns.
    void TearDown() override { loop_.close(); }

    // A client kept until the test ends.
    CrashReporter& makeReporter() { return *reporters_.emplace_back(std::make_unique<CrashReporter>()); }

    std::string dsn() const {
        return "https://" + std::string(kKey) + "@127.0.0.1:" + std::to_string(standIn_.port()) + "/" +
               kProject;
    }

    // Options over the stand-in and the test's folder, every event and transaction sampled in.
    Options options() const {
        Options options;
        options.dsn = dsn();
        options.environment = "test";
        options.release = "1.2.3.4";
        options.dist = "release";
        options.database_path = folder_;
        options.traces_sample_rate = 1.0;
        options.random = [] { return 0.0; };
        // The processes' bounded reader, as their crash reporting's set-up hands it in.
        options.read_stored_json = [](std::string_view text) -> std::optional<nlohmann::json> {
            std::optional<common::Json> value = common::readJsonText(text);
            return value ? std::optional<nlohmann::json>(*value) : std::nullopt;
        };
        return options;
    }

    CrashReporter::Connection connection() {
        http::SessionConfiguration configuration;
        configuration.trust = http::TlsTrust::only(testAuthority().certificatePem());
        return {http::Session(io_, configuration), &loop_};
    }

    // Turns the loop until the route holds `count` envelopes and nothing is in flight: every client has
    // also heard the answers (and removed the stored copies of what went out), so that a client started
    // next over the same folder does not find a copy and send it again.
    std::vector<Envelope> delivered(std::size_t count) {
        tavit::testing::waitUntil(loop_, [&] {
            return envelopes_.envelopes().size() >= count && io_.active() == 0 &&
                   std::all_of(reporters_.begin(), reporters_.end(),
                               [](const auto& reporter) { return reporter->idle(); });
        });
        EXPECT_TRUE(envelopes_.refusals().empty());
        return envelopes_.envelopes();
    }

    EnvelopeRoute envelopes_{kKey};
    ServiceStandIn standIn_{ServiceStandIn::Options{&testAuthority()}};
    http::IoThread io_;
    async::ManualMainLoop loop_;
    std::filesystem::path folder_;
    std::vector<std::unique_ptr<CrashReporter>> reporters_;
};

}  // namespace tavit::platform::crash::testing
