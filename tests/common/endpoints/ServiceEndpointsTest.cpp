#include "tavit/common/endpoints/ServiceEndpoints.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/config/Deployment.h"
#include "tavit/http/Session.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"

namespace tavit::common::endpoints {
namespace {

using environment::Environment;
using standins::service::Reply;
using standins::service::ServiceStandIn;

TEST(ServiceEndpointsTest, DeploymentNamesTheConfiguredHostsAndTrustsTheSystemOnly) {
    const ServiceEndpoints endpoints = ServiceEndpoints::deployment();
    EXPECT_EQ(endpoints.logServiceUS, "https://" + std::string(config::kLogServiceHostUS) + "/log/v1");
    EXPECT_EQ(endpoints.logServiceEU, "https://" + std::string(config::kLogServiceHostEU) + "/log/v1");
    EXPECT_EQ(endpoints.serviceApi.production, "https://" + std::string(config::kServiceApiHostProduction));
    EXPECT_EQ(endpoints.serviceApi.staging, "https://" + std::string(config::kServiceApiHostStaging));
    EXPECT_EQ(endpoints.serviceApi.test, "https://" + std::string(config::kServiceApiHostTest));
    EXPECT_EQ(endpoints.trust, platform::http::TlsTrust::system());
    EXPECT_EQ(endpoints.addinCrashReportDsn, config::kAddinCrashReportDsn);
    EXPECT_EQ(endpoints.web.productionAssets, "https://" + std::string(config::kServiceAssetHostProduction));
    EXPECT_EQ(
        ServiceEndpoints::standIn(Environment::production, "https://127.0.0.1:8443", "").web.productionAssets,
        "https://127.0.0.1:8443");
}

// Three groups: local uses the development domain with a port for each web app, production has its
// own hosts, and the other four environments share the staging hosts.
TEST(ServiceEndpointsTest, WebAppsUseTheLocalPortsLocallyAndTheStagingHostsOutsideProduction) {
    const ServiceEndpoints endpoints = ServiceEndpoints::deployment();
    const std::string domain(config::kLocalDevelopmentDomain);
    EXPECT_EQ(endpoints.sidebar.of(Environment::local), "https://sidebar." + domain + ":3000");
    EXPECT_EQ(endpoints.wall.of(Environment::local), "https://wall." + domain + ":4442");
    EXPECT_EQ(endpoints.sidebar.of(Environment::production),
              "https://" + std::string(config::kSidebarHostProduction));
    EXPECT_EQ(endpoints.wall.of(Environment::production),
              "https://" + std::string(config::kWallHostProduction));
    for (const auto environment :
         {Environment::stage, Environment::auth2, Environment::auth3, Environment::test}) {
        EXPECT_EQ(endpoints.sidebar.of(environment), "https://" + std::string(config::kSidebarHostStaging));
        EXPECT_EQ(endpoints.wall.of(environment), "https://" + std::string(config::kWallHostStaging));
    }
    EXPECT_EQ(endpoints.publicSite, "https://" + std::string(config::kPublicWebHost));
    const ServiceEndpoints standIn =
        ServiceEndpoints::standIn(Environment::local, "https://127.0.0.1:8443", "");
    EXPECT_EQ(standIn.wall.of(Environment::local), "https://127.0.0.1:8443");
    EXPECT_EQ(standIn.publicSite, "https://127.0.0.1:8443");
}

TEST(ServiceEndpointsTest, TheStandInTakesCrashReportsWithTheDeploymentsKeyAndProject) {
    const std::string dsn(config::kAddinCrashReportDsn);
    const std::string key = dsn.substr(8, dsn.find('@') - 8);
    const std::string project = dsn.substr(dsn.rfind('/'));
    EXPECT_EQ(key, "1d7f0c9e2a5b3d8c6e4f1a0b9c7d5e23");
    EXPECT_EQ(ServiceEndpoints::standIn(Environment::stage, "https://127.0.0.1:8443", "").addinCrashReportDsn,
              "https://" + key + "@127.0.0.1:8443" + project);
}

// The session and the URL are taken by value, so they live in the coroutine's frame while the
// request runs. The status must outlive the task. An HttpError's code goes into the same integer,
// so a caller that starts with 0 sees any other value as the end.
platform::async::Task<void> get(platform::http::Session session, std::string url, int* status) {
    try {
        *status = (co_await session.send(platform::http::Request::get(std::move(url)))).status;
    } catch (const platform::http::HttpError& error) {
        *status = static_cast<int>(error.code());
    }
}

TEST(ServiceEndpointsTest, OnlyEnvironmentsOtherThanProductionTrustTheStandInsAuthority) {
    ServiceStandIn standIn;
    standIn.on("POST", "/log/v1", Reply::json("{}", 202));
    // get() asks with GET, so this is the route that answers with the 200 expected below.
    standIn.on("GET", "/log/v1", Reply::json("{}"));
    platform::http::IoThread io;
    platform::async::AsyncScope scope("endpoints test");
    platform::async::ManualMainLoop loop;
    for (const auto environment : {Environment::production, Environment::stage, Environment::auth2,
                                   Environment::auth3, Environment::test, Environment::local}) {
        SCOPED_TRACE(std::string(environment::rawValue(environment)));
        const ServiceEndpoints endpoints =
            ServiceEndpoints::standIn(environment, standIn.baseUrl(), standIn.authority().certificatePem());
        EXPECT_EQ(endpoints.logServiceUS, standIn.url("/log/v1"));
        for (const auto& host :
             {endpoints.serviceApi.production, endpoints.serviceApi.staging, endpoints.serviceApi.test}) {
            EXPECT_EQ(host, standIn.baseUrl());
        }
        EXPECT_TRUE(endpoints.trust.system_anchors);
        // New for each round, as 0 means the request is still running. The task writes to it
        // through the pointer, so the round must not end before the wait has seen a value.
        int status = 0;
        platform::http::SessionConfiguration configuration;
        configuration.trust = endpoints.trust;
        scope.spawn(loop, get(platform::http::Session(io, configuration), endpoints.logServiceUS, &status));
        tavit::testing::waitUntil(loop, [&] { return status != 0; });
        // Production's session lacks the authority, so its request fails with an HttpError whose
        // code is -1202 and never gets a reply.
        EXPECT_EQ(status, environment == Environment::production ? -1202 : 200);
    }
}

TEST(ServiceEndpointsTest, AProcessUsesTheStandInNamedByItsEnvironmentVariables) {
    // The process id keeps test processes that run at the same time from sharing the file.
    const auto file =
        std::filesystem::temp_directory_path() / ("tavit-ca-" + std::to_string(::getpid()) + ".pem");
    // Not a certificate: forProcess() is expected to hand on the file's text as it is. The
    // temporary stream closes at the end of the statement, so the text is on disk before it is
    // read.
    std::ofstream(file) << "authority";
    ::setenv("TAVIT_SERVICE_URL", "https://127.0.0.1:9443", 1);
    ::setenv("TAVIT_SERVICE_CA_FILE", file.c_str(), 1);
    // The variables belong to the whole process, so all four results are taken first and checked
    // after the variables are unset; a failed ASSERT then cannot leave them set for later tests.
    const auto standIn = ServiceEndpoints::forProcess(Environment::stage);
    const auto production = ServiceEndpoints::forProcess(Environment::production);
    ::setenv("TAVIT_SERVICE_CA_FILE", (file.string() + ".missing").c_str(), 1);
    // An authority file that is named but cannot be read gives no endpoints at all, not a fallback
    // to the deployment.
    const auto unreadable = ServiceEndpoints::forProcess(Environment::stage);
    ::unsetenv("TAVIT_SERVICE_URL");
    // Without the service URL the deployment applies, even though the other variable still names
    // the missing file.
    const auto deployed = ServiceEndpoints::forProcess(Environment::stage);
    ::unsetenv("TAVIT_SERVICE_CA_FILE");
    std::filesystem::remove(file);

    ASSERT_TRUE(standIn && production && deployed);
    EXPECT_EQ(standIn->logServiceUS, "https://127.0.0.1:9443/log/v1");
    EXPECT_EQ(standIn->trust.extra_anchors_pem, "authority");
    EXPECT_EQ(production->logServiceUS, "https://127.0.0.1:9443/log/v1");
    EXPECT_EQ(production->trust, platform::http::TlsTrust::system());
    EXPECT_FALSE(unreadable);
    EXPECT_EQ(deployed->logServiceUS, ServiceEndpoints::deployment().logServiceUS);
}

}  // namespace
}  // namespace tavit::common::endpoints
