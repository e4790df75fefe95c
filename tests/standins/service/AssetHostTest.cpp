#include "tavit/standins/service/AssetHost.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <future>
#include <vector>

namespace tavit::standins::service {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<httplib::SSLClient> clientOf(const ServiceStandIn& standIn) {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", standIn.port());
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, standIn.authority().certificate());
    client->set_ca_cert_store(store);
    client->enable_server_certificate_verification(true);
    client->set_read_timeout(5, 0);
    return client;
}

class AssetHostTest : public ::testing::Test {
  protected:
    ServiceStandIn standIn_;
    AssetHost assets_{standIn_};
};

TEST_F(AssetHostTest, GetAndHeadCarryTheTagAsGivenAndOnlyGetTheBody) {
    const struct { std::optional<std::string> etag; } cases[] = {{"\"abc\""}, {"W/\"abc\""}, {std::nullopt}};
    const auto client = clientOf(standIn_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.etag.value_or("no tag"));
        assets_.serve("/images/a.png", {"picture bytes", c.etag, "image/png"});
        const auto got = client->Get("/images/a.png");
        const auto head = client->Head("/images/a.png");
        ASSERT_TRUE(got && head);
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(got->body, "picture bytes");
        EXPECT_EQ(head->body, "");
        EXPECT_EQ(got->has_header("ETag"), c.etag.has_value());
        EXPECT_EQ(head->has_header("ETag"), c.etag.has_value());
        if (c.etag) {
            EXPECT_EQ(got->get_header_value("ETag"), *c.etag);
            EXPECT_EQ(head->get_header_value("ETag"), *c.etag);
        }
    }
    EXPECT_EQ(standIn_.requests().back().method, "HEAD");

    assets_.withdraw("/images/a.png");
    EXPECT_EQ(client->Get("/images/a.png")->status, 404);
    EXPECT_EQ(client->Head("/images/a.png")->status, 404);
}

TEST_F(AssetHostTest, CountsRequestsThatOverlapWhileHeld) {
    assets_.serve("/a.png", {"a", "\"1\""});
    // One handshake first, on this thread: the certificate the clients share fills its lazily made parts
    // here, not in three threads at once inside the uninstrumented TLS library.
    EXPECT_EQ(clientOf(standIn_)->Get("/a.png")->status, 200);
    assets_.setLatency(100ms);
    // Held until all three are in, however long their handshakes take on a busy machine.
    assets_.gather(3, 120s);
    std::vector<std::future<int>> answers;
    for (int i = 0; i < 3; ++i) {
        answers.push_back(
            std::async(std::launch::async, [this] { return clientOf(standIn_)->Get("/a.png")->status; }));
    }
    for (auto& answer : answers) {
        EXPECT_EQ(answer.get(), 200);
    }
    EXPECT_EQ(assets_.maxConcurrentRequests(), 3U);

    // One request at a time never gathers a burst: each waits out the timeout alone.
    assets_.resetConcurrency();
    assets_.setLatency(0ms);
    assets_.gather(2, 50ms);
    const auto client = clientOf(standIn_);
    EXPECT_EQ(client->Get("/a.png")->status, 200);
    EXPECT_EQ(client->Get("/a.png")->status, 200);
    EXPECT_EQ(assets_.maxConcurrentRequests(), 1U);
}

}  // namespace
}  // namespace tavit::standins::service
