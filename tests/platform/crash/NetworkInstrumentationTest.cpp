#include "tavit/crash/NetworkInstrumentation.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CrashTestSupport.h"
#include "tavit/async/AsyncScope.h"

namespace tavit::platform::crash {
namespace {

using standins::service::Reply;
using testing::CrashTest;

async::Task<void> fetch(http::Session session, std::string url, int* status) {
    try {
        *status = (co_await session.send(http::Request::get(std::move(url)))).status;
    } catch (const http::HttpError&) {
        *status = -1;
    }
}

// A session of the add-in's: its requests are seen by the crash reporter's instrumentation, which leaves
// what it learns in the reporter's breadcrumbs (through the breadcrumb filter) and events.
TEST_F(CrashTest, InstrumentedRequestsLeaveBreadcrumbsFailedRequestEventsAndTraceHeaders) {
    standIn_.on("GET", "/broken", Reply::withStatus(503));
    standIn_.on("GET", "/fine", Reply::json("{}"));
    auto reporter = std::make_shared<CrashReporter>();
    std::vector<Breadcrumb> filtered;
    Options options = this->options();
    options.failed_request_targets = {"/broken"};
    options.trace_propagation_targets = {"/fine"};
    options.enable_propagate_traceparent = true;
    options.before_breadcrumb = [&filtered](Breadcrumb breadcrumb) -> std::optional<Breadcrumb> {
        filtered.push_back(breadcrumb);
        return breadcrumb;
    };
    ASSERT_TRUE(reporter->start(options, connection()));

    http::SessionConfiguration configuration;
    configuration.trust = http::TlsTrust::only(testing::testAuthority().certificatePem());
    configuration.observer = std::make_shared<NetworkInstrumentation>(reporter);
    const http::Session session(io_, configuration);
    async::AsyncScope scope("requests");
    int fine = 0;
    int broken = 0;
    int refused = 0;
    scope.spawn(loop_, fetch(session, standIn_.url("/fine?token=secret"), &fine));
    ASSERT_TRUE(loop_.run_until([&] { return fine != 0; }));
    scope.spawn(loop_, fetch(session, standIn_.url("/broken"), &broken));
    ASSERT_TRUE(loop_.run_until([&] { return broken != 0; }));
    scope.spawn(loop_, fetch(session, "https://127.0.0.1:1/down", &refused));
    ASSERT_TRUE(loop_.run_until([&] { return refused != 0; }));
    EXPECT_EQ(fine, 200);
    EXPECT_EQ(broken, 503);
    EXPECT_EQ(refused, -1);

    // Every exchange passed the filter as an "http" breadcrumb; the query stays out of it.
    ASSERT_EQ(filtered.size(), 3U);
    EXPECT_EQ(filtered[0].type, "http");
    EXPECT_EQ(filtered[0].data.at("url"), standIn_.url("/fine"));
    EXPECT_EQ(filtered[0].data.at("method"), "GET");
    EXPECT_EQ(filtered[0].data.at("status_code"), 200);
    EXPECT_EQ(filtered[1].data.at("status_code"), 503);
    EXPECT_EQ(filtered[1].level, Level::error);
    EXPECT_EQ(filtered[2].data.at("url"), "https://127.0.0.1:1/down");
    EXPECT_FALSE(filtered[2].data.contains("status_code"));

    // The trace header went only to the propagation target.
    std::vector<std::string> traceparents;
    for (const auto& request : standIn_.requests()) {
        if (request.path.starts_with("/fine") || request.path.starts_with("/broken")) {
            traceparents.push_back(request.header("traceparent"));
        }
    }
    ASSERT_EQ(traceparents.size(), 2U);
    EXPECT_EQ(traceparents[0].size(), 55U);
    EXPECT_TRUE(traceparents[0].starts_with("00-"));
    EXPECT_EQ(traceparents[1], "");

    // The server error of a failed-request target became an event, carrying the breadcrumb before it.
    const auto envelopes = delivered(1);
    ASSERT_EQ(envelopes.size(), 1U);
    const auto event = envelopes[0].items.at(0).json();
    EXPECT_EQ(event.at("level"), "error");
    EXPECT_EQ(event.at("message").at("formatted"), "HTTP Client Error with status code: 503");
    EXPECT_EQ(event.at("exception").at("values").at(0).at("type"), "HTTPClientError");
    EXPECT_EQ(event.at("breadcrumbs").at("values").back().at("data").at("status_code"), 503);

    scope.close();
    EXPECT_TRUE(loop_.run_until([&] { return reporter->idle(); }));
    reporter->close(std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace tavit::platform::crash
