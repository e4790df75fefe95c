#include "tavit/crash/NetworkInstrumentation.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CrashTestSupport.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/testing/Wait.h"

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
    tavit::testing::waitUntil(loop_, [&] { return fine != 0; });
    scope.spawn(loop_, fetch(session, standIn_.url("/broken"), &broken));
    tavit::testing::waitUntil(loop_, [&] { return broken != 0; });
    scope.spawn(loop_, fetch(session, "https://127.0.0.1:1/down", &refused));
    tavit::testing::waitUntil(loop_, [&] { return refused != 0; });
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
    tavit::testing::waitUntil(loop_, [&] { return reporter->idle(); });
    reporter->close(std::chrono::milliseconds(0));
}

// A user name and password inside an address, its query and its fragment may each carry a secret: none
// of them reaches the service, whether in a breadcrumb (of an answer or of a failed transfer), in the
// failed-request event (its fingerprint and tags) or in the spans of a transaction.
TEST_F(CrashTest, UserInformationQueryAndFragmentLeaveNoTraceInAnyEnvelope) {
    standIn_.on("GET", "/broken", Reply::withStatus(503));
    standIn_.on("GET", "/fine", Reply::json("{}"));
    auto reporter = std::make_shared<CrashReporter>();
    Options options = this->options();
    options.failed_request_targets = {"/broken"};
    ASSERT_TRUE(reporter->start(options, connection()));

    http::SessionConfiguration configuration;
    configuration.trust = http::TlsTrust::only(testing::testAuthority().certificatePem());
    configuration.observer = std::make_shared<NetworkInstrumentation>(reporter);
    const http::Session session(io_, configuration);
    const std::string origin = "https://127.0.0.1:" + std::to_string(standIn_.port());
    const auto secretAddress = [](const std::string& origin, const char* path) {
        return origin.substr(0, 8) + "u5er1nfo:pa55w0rd@" + origin.substr(8) + path + "?key=qu3ry#fr4gment";
    };
    TransactionContext context;
    context.name = "hostApi.getPresentation";
    context.operation = "host.api";
    const Transaction transaction = reporter->start_transaction(context, true);
    async::AsyncScope scope("requests");
    int fine = 0;
    int broken = 0;
    int refused = 0;
    scope.spawn(loop_, fetch(session, secretAddress(origin, "/fine"), &fine));
    tavit::testing::waitUntil(loop_, [&] { return fine != 0; });
    scope.spawn(loop_, fetch(session, secretAddress("https://127.0.0.1:1", "/down"), &refused));
    tavit::testing::waitUntil(loop_, [&] { return refused != 0; });
    scope.spawn(loop_, fetch(session, secretAddress(origin, "/broken"), &broken));
    tavit::testing::waitUntil(loop_, [&] { return broken != 0; });
    EXPECT_EQ(fine, 200);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(broken, 503);
    transaction.finish();

    const auto envelopes = delivered(2);
    ASSERT_EQ(envelopes.size(), 2U);
    std::map<std::string, nlohmann::json> payloads;
    for (const auto& envelope : envelopes) {
        const auto& item = envelope.items.at(0);
        for (const char* secret : {"u5er1nfo", "pa55w0rd", "qu3ry", "fr4gment", "key="}) {
            EXPECT_EQ(item.payload.find(secret), std::string::npos) << secret << " in " << item.payload;
            EXPECT_EQ(envelope.header.dump().find(secret), std::string::npos) << secret;
        }
        payloads[item.type()] = item.json();
    }
    // What each place keeps: the address without user information, query and fragment.
    const nlohmann::json& event = payloads.at("event");
    EXPECT_EQ(event.at("fingerprint"), nlohmann::json({"HTTPClientError", "GET", origin + "/broken", "503"}));
    EXPECT_EQ(event.at("tags").at("url"), origin + "/broken");
    std::vector<std::string> breadcrumbUrls;
    for (const auto& breadcrumb : event.at("breadcrumbs").at("values")) {
        breadcrumbUrls.push_back(breadcrumb.at("data").at("url"));
    }
    EXPECT_EQ(breadcrumbUrls,
              (std::vector<std::string>{origin + "/fine", "https://127.0.0.1:1/down", origin + "/broken"}));
    std::vector<std::string> spans;
    for (const auto& span : payloads.at("transaction").at("spans")) {
        spans.push_back(span.at("description").get<std::string>() + " | " +
                        span.at("data").at("url").get<std::string>());
    }
    EXPECT_EQ(spans, (std::vector<std::string>{"GET " + origin + "/fine | " + origin + "/fine",
                                               "GET https://127.0.0.1:1/down | https://127.0.0.1:1/down",
                                               "GET " + origin + "/broken | " + origin + "/broken"}));

    scope.close();
    tavit::testing::waitUntil(loop_, [&] { return reporter->idle(); });
    reporter->close(std::chrono::milliseconds(0));
}

// The same for addresses however they are written, the URL parser's refusals included (the HTTP library
// is more lenient): a failed transfer's breadcrumb shows each without its secrets.
TEST_F(CrashTest, AFailedTransfersBreadcrumbShowsAnyAddressWithoutItsSecrets) {
    auto reporter = std::make_shared<CrashReporter>();
    ASSERT_TRUE(reporter->start(options(), connection()));
    NetworkInstrumentation instrumentation(reporter);
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:secret@host.example/a/b?token=t#f", "https://host.example/a/b"},
        {"https://user@host.example:8443/a", "https://host.example:8443/a"},
        {"https://host.example/a?x=1", "https://host.example/a"},
        {"https://host.example/a#x", "https://host.example/a"},
        {"http://[::1]:99/x?y", "http://[::1]:99/x"},
        {"https://us er:sec ret@host.example/a b?c d#e", "https://host.example/a b"},
        {"https://user:p@ss@host.example/a|b", "https://host.example/a|b"},
        {"https://user:secret@host.example?q", "https://host.example"},
    };
    for (const auto& [address, shown] : cases) {
        SCOPED_TRACE(address);
        http::Request request = http::Request::get(address);
        const auto token = instrumentation.will_send(request);
        instrumentation.did_fail(
            token, request, http::HttpError::transport(http::UrlErrorCode::cannot_connect_to_host, address),
            std::chrono::milliseconds(3));
        ASSERT_FALSE(reporter->scope().breadcrumbs().empty());
        EXPECT_EQ(reporter->scope().breadcrumbs().back().data.at("url"), shown);
    }
    reporter->close(std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace tavit::platform::crash
