// The fixture of the log-service tests: the service stand-in with the log-ingest route, an I/O thread,
// and a manual main loop that serves as the batcher's background executor and clock, so that every
// append, flush and upload start runs on the test's thread when the test turns the loop.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "LoggingTestSupport.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/common/logging/NewRelicLogBatchEngine.h"
#include "tavit/common/logging/NewRelicLogHandler.h"
#include "tavit/compression/Gzip.h"
#include "tavit/http/IoThread.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"

namespace tavit::common::logging::testing {

using standins::service::Reply;
using standins::service::ServiceStandIn;
using standins::service::TestCertificateAuthority;

inline const TestCertificateAuthority& testAuthority() {
    static const TestCertificateAuthority authority;
    return authority;
}

inline constexpr const char* kInstanceId = "0d6f3c1e-6a52-4a4b-9d0e-3f1f2b7c8a90";

class LogServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        useCentralEuropeanTime();
        standIn_.on("POST", "/log/v1", Reply::json(R"({"requestId":"stand-in"})", 202));
    }

    // The engines stop with the loop closed (their tasks are then parked, not waiting for a loop nobody
    // turns) and with the clock of their sleeps still there.
    void TearDown() override {
        loop_.close();
        engines_.clear();
    }

    // Keeps the engine until the test ends.
    std::shared_ptr<NewRelicLogBatchEngine> keep(std::shared_ptr<NewRelicLogBatchEngine> engine) {
        if (engine) {
            engines_.push_back(engine);
        }
        return engine;
    }

    NewRelicLogBatchEngine::Dependencies dependencies(
        const platform::http::TlsTrust& trust =
            platform::http::TlsTrust::only(testAuthority().certificatePem())) {
        platform::http::SessionConfiguration configuration;
        configuration.trust = trust;
        return {platform::http::Session(io_, configuration), loop_, loop_.clock(), period_};
    }

    std::shared_ptr<NewRelicLogBatchEngine> makeEngine(
        environment::Environment environment = environment::Environment::stage,
        logmeta::Component component = logmeta::Component::addin) {
        return makeEngine(environment, component, standIn_.url("/log/v1"), dependencies());
    }

    std::shared_ptr<NewRelicLogBatchEngine> makeEngine(environment::Environment environment,
                                                       logmeta::Component component, std::string endpointUrl,
                                                       NewRelicLogBatchEngine::Dependencies dependencies) {
        return keep(LoggingSetup::makeNewRelicLogBatchEngine(environment, kInstanceId, "1.14.1.3967",
                                                             component, std::move(endpointUrl),
                                                             std::move(dependencies)));
    }

    // Hands records "record <first>" ... to a handler of `engine` and lets the loop take them in.
    void logRecords(const std::shared_ptr<NewRelicLogBatchEngine>& engine, int count, int first = 0) {
        NewRelicLogHandler handler(platform::log::Level::debug, {}, "Records", engine,
                                   [] { return workedExampleTime(); });
        for (int i = first; i < first + count; ++i) {
            const std::string message = "record " + std::to_string(i);
            handler.log(
                platform::log::LogRecord{platform::log::Level::info, message, {}, "Records.cpp", "run()", 1});
        }
        loop_.run_until_idle();
    }

    // Runs the loop until the stand-in holds `count` uploads and no transfer is in flight; the uploads'
    // documents.
    std::vector<nlohmann::json> uploads(std::size_t count) {
        tavit::testing::waitUntil(loop_,
                                  [&] { return standIn_.requestCount() >= count && io_.active() == 0; });
        std::vector<nlohmann::json> documents;
        for (const auto& request : standIn_.requests()) {
            documents.push_back(nlohmann::json::parse(platform::compression::gunzip(request.body)));
        }
        return documents;
    }

    // The messages of an upload, in order.
    static std::vector<std::string> messages(const nlohmann::json& document) {
        std::vector<std::string> out;
        for (const auto& log : document.at(0).at("logs")) {
            out.push_back(log.at("message"));
        }
        return out;
    }

    static std::vector<std::string> numbered(int first, int count) {
        std::vector<std::string> out;
        for (int i = first; i < first + count; ++i) {
            out.push_back("record " + std::to_string(i));
        }
        return out;
    }

    // Moves the clock on, lets the loop run, and tells whether an upload started meanwhile.
    bool advanceStartsAnUpload(platform::async::Clock::duration step) {
        const std::size_t before = standIn_.requestCount();
        loop_.advance(step);
        return io_.active() > 0 || standIn_.requestCount() > before;
    }

    std::chrono::duration<double> period_{2.0};
    ServiceStandIn standIn_{ServiceStandIn::Options{&testAuthority()}};
    // A second server a test may start; it outlives the engines, whose pools keep connections to it.
    std::optional<ServiceStandIn> otherServer_;
    platform::http::IoThread io_;
    platform::async::ManualMainLoop loop_;
    // Stopped in TearDown: the transfers their parked tasks still wait for are cancelled on the live I/O
    // thread.
    std::vector<std::shared_ptr<NewRelicLogBatchEngine>> engines_;
};

}  // namespace tavit::common::logging::testing
