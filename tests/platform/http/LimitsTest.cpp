// What one request may cost at most: a body past its size after decoding, a transfer past its total time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "HttpTestSupport.h"
#include "tavit/compression/Gzip.h"
#include "tavit/http/Session.h"

namespace tavit::platform::http {
namespace {

using namespace std::chrono_literals;
using testing::HttpTest;
using testing::Reply;

class LimitsTest : public HttpTest {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavit-limits-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        HttpTest::TearDown();
        std::filesystem::remove_all(folder_);
    }

    // A small gzip answer that expands to 48 MiB.
    static Reply bomb() {
        static const std::string compressed = compression::gzip(std::string(48 * 1024 * 1024, '\0'));
        Reply reply = Reply::withStatus(200, compressed);
        reply.headers.emplace_back("Content-Encoding", "gzip");
        return reply;
    }

    std::filesystem::path folder_;
};

TEST_F(LimitsTest, ASmallCompressedAnswerCannotGrowPastTheCapOnceDecoded) {
    standIn_.on("GET", "/bomb", bomb());
    standIn_.on("GET", "/small", Reply::withStatus(200, std::string(1000, 's')));
    SessionConfiguration configuration;
    configuration.max_body_size = 1024 * 1024;
    const Session client = session(configuration);

    // In memory, by the session's cap: the request fails.
    const auto inMemory = await(client.send(Request::get(standIn_.url("/bomb"))));
    EXPECT_EQ(inMemory.http_error().code(), UrlErrorCode::bad_server_response);
    EXPECT_EQ(await(client.send_json(Request::get(standIn_.url("/bomb")))).http_error().code(),
              UrlErrorCode::bad_server_response);
    // By the request's own cap: the body is cut there, and marked.
    Request capped = Request::get(standIn_.url("/bomb"));
    capped.max_body_size = 4096;
    const auto cut = await(client.send(capped));
    ASSERT_TRUE(cut.value);
    EXPECT_TRUE(cut.value->body_truncated);
    EXPECT_EQ(cut.value->body.size(), 4097U);

    // To a file: the download fails and leaves nothing behind.
    const auto downloaded = await(client.download(Request::get(standIn_.url("/bomb")), folder_ / "file"));
    EXPECT_EQ(downloaded.http_error().code(), UrlErrorCode::bad_server_response);
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
    capped.url = standIn_.url("/bomb");
    EXPECT_TRUE(await(client.download(capped, folder_ / "file")).error);
    EXPECT_TRUE(std::filesystem::is_empty(folder_));

    // Below the cap all is as before.
    ASSERT_TRUE(await(client.download(Request::get(standIn_.url("/small")), folder_ / "file")).value);
    EXPECT_EQ(std::filesystem::file_size(folder_ / "file"), 1000U);
    const auto small = await(client.send(Request::get(standIn_.url("/small"))));
    ASSERT_TRUE(small.value);
    EXPECT_EQ(small.value->body.size(), 1000U);
}

TEST_F(LimitsTest, ADrippingServerCannotHoldARequestPastItsTotalTime) {
    // A byte every 100 ms for 30 s: never idle for the idle time-out, never done within the total time.
    standIn_.on("GET", "/drip", Reply::slowBody(300, 1, 100ms));
    SessionConfiguration configuration;
    configuration.idle_timeout = 2s;
    const auto start = std::chrono::steady_clock::now();
    Request own = Request::get(standIn_.url("/drip"));
    own.total_timeout = 300ms;
    EXPECT_EQ(await(session(configuration).send(own)).http_error().code(), UrlErrorCode::timed_out);
    configuration.resource_timeout = 800ms;
    EXPECT_EQ(await(session(configuration).send(Request::get(standIn_.url("/drip")))).http_error().code(),
              UrlErrorCode::timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The default of every session is a bound, not a week.
    EXPECT_LE(SessionConfiguration{}.resource_timeout, std::chrono::minutes(2));
}

}  // namespace
}  // namespace tavit::platform::http
