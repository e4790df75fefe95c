// The fixture of the crash-report set-up's tests: a client over the service stand-in's envelope route,
// sending on a manual main loop that the test turns.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/crashreport/SentryInit.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/http/IoThread.h"
#include "tavit/standins/service/EnvelopeRoute.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"

namespace tavit::common::crashreport::testing {

using standins::service::Envelope;
using standins::service::EnvelopeRoute;
using standins::service::ServiceStandIn;
using standins::service::TestCertificateAuthority;

inline const TestCertificateAuthority& testAuthority() {
    static const TestCertificateAuthority authority;
    return authority;
}

// The envelope route is built with this key and dsn() puts the same one before the "@", so the two
// agree.
inline constexpr const char* kKey = "1d7f0c9e2a5b3d8c6e4f1a0b9c7d5e23";

class CrashReportTest : public ::testing::Test {
  protected:
    CrashReportTest() {
        // The 7 in this path is the project at the end of dsn(); change both together, or the
        // client's posts miss the route.
        standIn_.on("POST", "/api/7/envelope/", envelopes_.route());
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tavit-crashreport-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    ~CrashReportTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    void TearDown() override { loop_.close(); }

    std::string dsn() const {
        return "https://" + std::string(kKey) + "@127.0.0.1:" + std::to_string(standIn_.port()) + "/7";
    }

    // Starts the client with the set-up's options, every event sampled in, over the test's folder.
    void start(SentryInit& init) {
        init.options.random = [] { return 0.0; };
        init.options.database_path = folder_;
        init.options.enable_crash_handler = false;
        platform::http::SessionConfiguration configuration;
        configuration.trust = platform::http::TlsTrust::only(testAuthority().certificatePem());
        // A failed ASSERT leaves only start(); the calling test goes on.
        ASSERT_TRUE(reporter_->start(init.options, {platform::http::Session(io_, configuration), &loop_}));
    }

    // Event payloads delivered so far, after turning the loop until `count` arrived.
    std::vector<nlohmann::json> events(std::size_t count) {
        // Waiting for idle() too lets surplus envelopes arrive, so a caller's size check can
        // notice them.
        tavit::testing::waitUntil(
            loop_, [&] { return envelopes_.envelopes().size() >= count && reporter_->idle(); });
        EXPECT_TRUE(envelopes_.refusals().empty());
        std::vector<nlohmann::json> payloads;
        for (const auto& envelope : envelopes_.envelopes()) {
            EXPECT_EQ(envelope.items.size(), 1U);
            EXPECT_EQ(envelope.items.at(0).type(), "event");
            payloads.push_back(envelope.items.at(0).json());
        }
        return payloads;
    }

    EnvelopeRoute envelopes_{kKey};
    ServiceStandIn standIn_{ServiceStandIn::Options{&testAuthority()}};
    platform::http::IoThread io_;
    platform::async::ManualMainLoop loop_;
    std::filesystem::path folder_;
    std::shared_ptr<platform::crash::CrashReporter> reporter_ =
        std::make_shared<platform::crash::CrashReporter>();
};

}  // namespace tavit::common::crashreport::testing
