// What a redirect may take along: never a request to plain HTTP, never a credential to another origin, in
// its fields or in a body that carries one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "HttpTestSupport.h"
#include "tavit/http/Session.h"

namespace tavit::platform::http {
namespace {

using namespace std::chrono_literals;
using testing::HttpTest;
using testing::Reply;
using testing::ServiceStandIn;

// A plain-HTTP listener on the loopback that never answers and records whether anything reached it.
class PlainListener {
  public:
    PlainListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd waiting{fd_, POLLIN, 0};
                if (::poll(&waiting, 1, 50) == 1) {
                    const int connection = ::accept(fd_, nullptr, nullptr);
                    if (connection >= 0) {
                        reached_ = true;
                        ::close(connection);
                    }
                }
            }
        });
    }
    ~PlainListener() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    bool reached() const { return reached_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reached_{false};
    std::thread thread_;
};

class RedirectRulesTest : public HttpTest {
  protected:
    // A request carrying the credentials of several services beside harmless fields.
    Request withCredentials(const std::string& url) {
        Request request = Request::get(url);
        // Bounds a request that reached a listener that never answers, inside the test's own wait (10 s);
        // loose enough for a loaded machine under the sanitizers, where a first handshake can stall for
        // seconds.
        request.timeout = 8s;
        request.headers.set("Authorization", "Bearer secret-token");
        request.headers.set("Api-Key", "secret-key");
        request.headers.set("X-Sentry-Auth", "Sentry sentry_key=secret");
        request.headers.set("Cookie", "session=secret");
        request.headers.set("Proxy-Authorization", "Basic c2VjcmV0");
        request.headers.set("Accept", "application/json");
        request.headers.set("User-Agent", "Tavit");
        return request;
    }

    ServiceStandIn other_{ServiceStandIn::Options{&testing::testAuthority()}};
};

TEST_F(RedirectRulesTest, CredentialsStayWithTheirOriginAndNothingGoesToPlainHttp) {
    PlainListener plain;
    standIn_.on("GET", "/same", Reply::redirect(307, "/landing"));
    standIn_.on("GET", "/landing", Reply::json("{}"));
    standIn_.on("GET", "/port", Reply::redirect(307, other_.url("/landing")));
    other_.on("GET", "/landing", Reply::json("{}"));
    // The same server under another name: only the host differs, the port is the same.
    standIn_.on("GET", "/host",
                Reply::redirect(307, "https://localhost:" + std::to_string(standIn_.port()) + "/renamed"));
    standIn_.on("GET", "/renamed", Reply::json("{}"));
    // An absolute address on the same host, only the scheme (and so the port) changed, and a relative
    // one with a scheme of its own.
    standIn_.on("GET", "/clear", Reply::redirect(307, plain.url("/landing")));
    standIn_.on("GET", "/downgrade",
                Reply::redirect(308, "http://127.0.0.1:" + std::to_string(standIn_.port()) + "/landing"));

    const Session following = session();

    // Within one origin the credentials go along.
    ASSERT_TRUE(await(following.send(withCredentials(standIn_.url("/same")), &successful)).value);
    EXPECT_EQ(standIn_.requests().back().header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(standIn_.requests().back().header("Api-Key"), "secret-key");

    // Another port: the request arrives without a single credential.
    const auto moved = await(following.send(withCredentials(standIn_.url("/port")), &successful));
    ASSERT_TRUE(moved.value);
    ASSERT_EQ(other_.requestCount(), 1U);
    const auto arrived = other_.requests().front();
    for (const char* credential :
         {"Authorization", "Api-Key", "X-Sentry-Auth", "Cookie", "Proxy-Authorization"}) {
        EXPECT_FALSE(arrived.hasHeader(credential)) << credential;
    }
    EXPECT_EQ(arrived.header("Accept"), "application/json");
    EXPECT_EQ(arrived.header("User-Agent"), "Tavit");

    // Another host on the same port: no credential either.
    ASSERT_TRUE(await(following.send(withCredentials(standIn_.url("/host")), &successful)).value);
    const auto renamed = standIn_.requests().back();
    ASSERT_EQ(renamed.path, "/renamed");
    for (const char* credential :
         {"Authorization", "Api-Key", "X-Sentry-Auth", "Cookie", "Proxy-Authorization"}) {
        EXPECT_FALSE(renamed.hasHeader(credential)) << credential;
    }
    EXPECT_EQ(renamed.header("Accept"), "application/json");

    // Plain HTTP, to another port or on the same host and port: refused before anything is sent.
    for (const char* path : {"/clear", "/downgrade"}) {
        const std::size_t before = standIn_.requestCount();
        const auto refused = await(following.send(withCredentials(standIn_.url(path)), &successful));
        EXPECT_EQ(refused.http_error().code(), UrlErrorCode::unsupported_url) << path;
        EXPECT_EQ(standIn_.requestCount(), before + 1) << path;
    }
    EXPECT_FALSE(plain.reached());
}

TEST_F(RedirectRulesTest, ABodyThatCarriesASecretNeverGoesOnToAnotherOrigin) {
    standIn_.on("POST", "/token-307", Reply::redirect(307, other_.url("/token")));
    standIn_.on("POST", "/token-308", Reply::redirect(308, other_.url("/token")));
    standIn_.on("POST", "/token-303", Reply::redirect(303, other_.url("/landing")));
    standIn_.on("POST", "/token-same", Reply::redirect(307, "/token"));
    standIn_.on("POST", "/token", Reply::json("{}"));
    other_.on("POST", "/token", Reply::json("{}"));
    other_.on("GET", "/landing", Reply::json("{}"));
    const auto post = [&](const char* path, bool secret) {
        Request request =
            Request::post(standIn_.url(path), "grant_type=refresh_token&refresh_token=secret-rt");
        request.body_carries_secret = secret;
        return await(session().send(request, &successful));
    };
    struct Row {
        const char* path;
        bool secret;
        bool followed;
        // What reaches the other origin: nothing, the body, or a GET without it.
        const char* arrives;
    };
    const Row rows[] = {
        {"/token-307", true, false, nullptr},
        {"/token-308", true, false, nullptr},
        {"/token-303", true, true, "GET"},
        {"/token-same", true, true, nullptr},
        // A body the request does not call secret goes along as before.
        {"/token-307", false, true, "POST"},
    };
    for (const Row& row : rows) {
        const std::size_t before = other_.requestCount();
        const auto answered = post(row.path, row.secret);
        const std::string what = std::string(row.path) + (row.secret ? ", secret" : ", not secret");
        if (!row.followed) {
            ASSERT_FALSE(answered.value) << what;
            EXPECT_EQ(answered.http_error().code(), UrlErrorCode::bad_server_response) << what;
            EXPECT_NE(std::string(answered.http_error().what()).find("another origin"), std::string::npos)
                << answered.http_error().what();
        } else {
            EXPECT_TRUE(answered.value) << what;
        }
        ASSERT_EQ(other_.requestCount(), before + (row.arrives != nullptr ? 1 : 0)) << what;
        if (row.arrives != nullptr) {
            const auto arrived = other_.requests().back();
            EXPECT_EQ(arrived.method, row.arrives) << what;
            EXPECT_EQ(arrived.body.empty(), std::string(row.arrives) == "GET") << what;
        } else if (row.followed) {
            EXPECT_EQ(standIn_.requests().back().path, "/token") << what;
            EXPECT_EQ(standIn_.requests().back().body, "grant_type=refresh_token&refresh_token=secret-rt");
        }
    }
}

TEST_F(RedirectRulesTest, ARequestThatFollowsNoRedirectsTakesTheRedirectAsTheAnswer) {
    standIn_.on("POST", "/upload", Reply::redirect(307, standIn_.url("/elsewhere")));
    Request upload = withCredentials(standIn_.url("/upload"));
    upload.method = "POST";
    upload.body = "[]";
    upload.follow_redirects = false;
    const auto answered = await(session().send(upload));
    ASSERT_TRUE(answered.value);
    EXPECT_EQ(answered.value->status, 307);
    EXPECT_EQ(await(session().send(upload, &successful)).http_error().status(), 307);
    EXPECT_EQ(standIn_.requestCount(), 2U);
}

}  // namespace
}  // namespace tavit::platform::http
