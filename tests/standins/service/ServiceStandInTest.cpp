#include "tavit/standins/service/ServiceStandIn.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "tavit/compression/Gzip.h"
#include "tavit/testing/Wait.h"

namespace tavit::standins::service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A client of another make than the product's, trusting exactly one authority.
std::unique_ptr<httplib::SSLClient> httpsClient(const ServiceStandIn& standIn,
                                                const TestCertificateAuthority& trusted) {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", standIn.port());
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, trusted.certificate());
    client->set_ca_cert_store(store);  // the client owns it from here
    client->enable_server_certificate_verification(true);
    // Generous: a loaded machine running sanitized builds can take seconds over a handshake.
    client->set_read_timeout(30, 0);
    return client;
}

// A client written against the sockets and TLS directly, so that every pause between its steps is its own
// (a client library would time out or retry on its own): it connects, shakes hands, sends its request in
// pieces and reads until the server closes.
class RawTlsClient {
  public:
    explicit RawTlsClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawTlsClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RawTlsClient(const RawTlsClient&) = delete;
    RawTlsClient& operator=(const RawTlsClient&) = delete;

    bool connected() const { return connected_; }
    bool handshake() {
        SSL_set_fd(tls_.get(), fd_);
        return connected_ && SSL_connect(tls_.get()) == 1;
    }
    bool send(const std::string& text) {
        return SSL_write(tls_.get(), text.data(), static_cast<int>(text.size())) ==
               static_cast<int>(text.size());
    }
    // Reads until what came so far ends with `end`; false when the server closed first.
    bool readUntil(const std::string& end) {
        std::string reply;
        char buffer[4096];
        while (!reply.ends_with(end)) {
            const int read = SSL_read(tls_.get(), buffer, sizeof buffer);
            if (read <= 0) {
                return false;
            }
            reply.append(buffer, static_cast<std::size_t>(read));
        }
        return true;
    }
    std::string readAll() {
        std::string reply;
        char buffer[4096];
        for (int read = 0; (read = SSL_read(tls_.get(), buffer, sizeof buffer)) > 0;) {
            reply.append(buffer, static_cast<std::size_t>(read));
        }
        return reply;
    }

  private:
    int fd_;
    bool connected_ = false;
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context_{SSL_CTX_new(TLS_client_method()), SSL_CTX_free};
    std::unique_ptr<SSL, void (*)(SSL*)> tls_{SSL_new(context_.get()), SSL_free};
};

const std::string kRequestStart = "GET /patient HTTP/1.1\r\n";
const std::string kRequestEnd = "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";

class ServiceStandInTest : public ::testing::Test {
  protected:
    static const TestCertificateAuthority& authority() {
        static const TestCertificateAuthority instance;
        return instance;
    }
    ServiceStandIn standIn_{ServiceStandIn::Options{&authority()}};
};

TEST_F(ServiceStandInTest, RecordsEveryRequestAsItCameOverTheWire) {
    standIn_.on("POST", "/log/v1", Reply::json(R"({"requestId":"1"})", 202));
    const std::string document = R"([{"common":{},"logs":[]}])";
    const auto client = httpsClient(standIn_, authority());
    const auto posted = client->Post("/log/v1?region=us&x=%2F",
                                     httplib::Headers{{"Api-Key", "k"}, {"Content-Encoding", "gzip"}},
                                     platform::compression::gzip(document), "application/json");
    const auto fetched = client->Get("/nowhere");
    ASSERT_TRUE(posted && fetched);
    EXPECT_EQ(posted->status, 202);
    EXPECT_EQ(posted->body, R"({"requestId":"1"})");
    EXPECT_EQ(fetched->status, 404);

    const auto requests = standIn_.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/log/v1");
    EXPECT_EQ(requests[0].query, "region=us&x=%2F");
    EXPECT_EQ(requests[0].header("api-key"), "k");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Content-Encoding"), "gzip");
    EXPECT_FALSE(requests[0].hasHeader("REMOTE_ADDR"));
    EXPECT_EQ(requests[0].body.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(platform::compression::gunzip(requests[0].body), document);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/nowhere");
    EXPECT_EQ(requests[1].query, "");
}

TEST_F(ServiceStandInTest, AnswersWithTheScriptedReply) {
    int calls = 0;
    standIn_.on("GET", "/status", [&calls](const RecordedRequest&) {
        ++calls;
        return Reply::withStatus(calls == 1 ? 503 : 200, "attempt " + std::to_string(calls));
    });
    standIn_.on("PUT", "/status", Reply::withStatus(500));
    const auto client = httpsClient(standIn_, authority());
    const auto first = client->Get("/status");
    const auto second = client->Get("/status");
    const auto put = client->Put("/status", "", "text/plain");
    ASSERT_TRUE(first && second && put);
    EXPECT_EQ(first->status, 503);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->body, "attempt 2");
    EXPECT_EQ(put->status, 500);
    standIn_.on("GET", "/status", Reply::withStatus(418));
    EXPECT_EQ(client->Get("/status")->status, 418);
}

TEST_F(ServiceStandInTest, RepliesLateSlowlyOrNotAtAll) {
    standIn_.on("GET", "/late", Reply::withStatus(204).after(150ms));
    standIn_.on("GET", "/slow", Reply::slowBody(40, 10, 50ms));
    standIn_.on("GET", "/dropped", Reply::dropped());
    const auto client = httpsClient(standIn_, authority());

    auto start = Clock::now();
    const auto late = client->Get("/late");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 204);
    EXPECT_GE(Clock::now() - start, 150ms);

    start = Clock::now();
    std::vector<Clock::duration> arrivals;
    std::string body;
    const auto slow = client->Get("/slow", [&](const char* data, std::size_t length) {
        arrivals.push_back(Clock::now() - start);
        body.append(data, length);
        return true;
    });
    ASSERT_TRUE(slow);
    EXPECT_EQ(body, std::string(40, 'x'));
    // Three pauses of 50 ms come before the last piece; a busy client may read pieces together, so only
    // the time of the last one is certain.
    ASSERT_FALSE(arrivals.empty());
    EXPECT_GE(arrivals.back(), 150ms);

    const auto dropped = client->Get("/dropped");
    EXPECT_FALSE(dropped);
    EXPECT_EQ(standIn_.requestCount(), 3U);
}

TEST_F(ServiceStandInTest, IsTrustedOnlyThroughItsAuthority) {
    const TestCertificateAuthority other("Other CA");
    ServiceStandIn otherServer(ServiceStandIn::Options{&other});
    for (const auto& [server, trusted, reached] :
         {std::tuple{&standIn_, &authority(), true}, std::tuple{&standIn_, &other, false},
          std::tuple{&otherServer, &authority(), false}, std::tuple{&otherServer, &other, true}}) {
        SCOPED_TRACE(trusted->name());
        const auto response = httpsClient(*server, *trusted)->Get("/");
        EXPECT_EQ(static_cast<bool>(response), reached);
        if (!reached) {
            EXPECT_EQ(response.error(), httplib::Error::SSLServerVerification);
        }
    }
}

TEST_F(ServiceStandInTest, StopsWithoutWaitingForPendingReplies) {
    standIn_.on("GET", "/forever", Reply::withStatus(200).after(60s));
    auto pending = std::async(std::launch::async,
                              [this] { return httpsClient(standIn_, authority())->Get("/forever"); });
    ASSERT_TRUE(standIn_.waitForRequests(1, tavit::testing::kWaitLimit));
    const auto start = Clock::now();
    standIn_.stop();
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_FALSE(pending.get());
}

// A sanitized program on a starved processor can be silent for many seconds, anywhere in its exchange: before
// its handshake, between the handshake and its first request (a client may open a connection before it has a
// request for it), within its request, and between one request and the next on the same connection.
TEST_F(ServiceStandInTest, WaitsForAClientThatIsSilentAnywhereInItsExchange) {
    standIn_.on("GET", "/patient", Reply::withStatus(200, "waited for"));
    // Longer than any wait the server ever gave a silent client (5 s for a handshake or a request's rest,
    // 1 s for a connection's next request, its first one included).
    constexpr std::chrono::milliseconds kSilence = 7s;
    const std::string kKeptOpen = "GET /patient HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const struct {
        const char* where;
        std::chrono::milliseconds beforeHandshake;
        std::chrono::milliseconds beforeRequest;
        std::chrono::milliseconds withinRequest;
        std::chrono::milliseconds beforeNextRequest;
    } cases[] = {
        {"before the handshake", kSilence, 0ms, 0ms, 0ms},
        {"between the handshake and the first request", 0ms, kSilence, 0ms, 0ms},
        {"within the request", 0ms, 0ms, kSilence, 0ms},
        {"between one request and the next", 0ms, 0ms, 0ms, kSilence},
    };
    // Side by side, so that the test is silent only once.
    std::vector<std::future<std::string>> replies;
    for (const auto& each : cases) {
        replies.push_back(std::async(std::launch::async, [this, &each, &kKeptOpen]() -> std::string {
            RawTlsClient client(standIn_.port());
            std::this_thread::sleep_for(each.beforeHandshake);
            if (!client.handshake()) {
                return "(no handshake)";
            }
            std::this_thread::sleep_for(each.beforeRequest);
            if (each.beforeNextRequest.count() > 0) {
                // A first request that keeps the connection open, answered before the silence.
                if (!client.send(kKeptOpen) || !client.readUntil("waited for")) {
                    return "(first request not answered)";
                }
                std::this_thread::sleep_for(each.beforeNextRequest);
            }
            if (!client.send(kRequestStart)) {
                return "(request not sent)";
            }
            std::this_thread::sleep_for(each.withinRequest);
            return client.send(kRequestEnd) ? client.readAll() : "(request's end not sent)";
        }));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].where);
        const std::string reply = replies[i].get();
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
        EXPECT_TRUE(reply.ends_with("waited for")) << reply;
    }
    EXPECT_EQ(standIn_.requestCount(), std::size(cases) + 1);
}

// Each connection is served on a thread of its own: clients that hold connections open and silent, more of them
// than a pool of threads would have, keep no other client waiting.
TEST_F(ServiceStandInTest, SilentConnectionsKeepNoOtherClientWaiting) {
    standIn_.on("GET", "/patient", Reply::withStatus(200, "answered"));
    // Connected, before their handshakes (a client that shook hands and then fell silent holds its thread
    // alike, as the case above shows).
    std::vector<std::unique_ptr<RawTlsClient>> silent;
    for (int i = 0; i < 40; ++i) {
        silent.push_back(std::make_unique<RawTlsClient>(standIn_.port()));
        ASSERT_TRUE(silent.back()->connected()) << "connection " << i;
    }
    const auto reply = httpsClient(standIn_, authority())->Get("/patient");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "answered");
}

TEST_F(ServiceStandInTest, StopsWithoutWaitingForSilentClients) {
    RawTlsClient beforeHandshake(standIn_.port());
    RawTlsClient withinRequest(standIn_.port());
    ASSERT_TRUE(withinRequest.handshake() && withinRequest.send(kRequestStart));
    // The first connection has been accepted by now unless the machine is very slow; the second surely was.
    std::this_thread::sleep_for(300ms);
    const auto start = Clock::now();
    standIn_.stop();
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(standIn_.requestCount(), 0U);
    EXPECT_EQ(withinRequest.readAll(), "");
}

}  // namespace
}  // namespace tavit::standins::service
