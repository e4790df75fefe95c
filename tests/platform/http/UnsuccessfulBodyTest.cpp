// The body of an answer that is not a success (an error, a redirect) only tells of an error: whatever the
// request's limit, its first few KiB reach the caller's error and the transfer stops there, so that a hostile
// server cannot make the process hold the long body a download's limit would allow.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "HttpTestSupport.h"
#include "tavit/http/Session.h"
#include "tavit/testing/ChildRun.h"
#include "tavit/testing/ZeroRuns.h"

namespace tavit::platform::http {
namespace {

using testing::HttpTest;
using testing::Reply;

constexpr std::size_t kMiB = 1024 * 1024;
// What a download of the feed's declared length would let any body grow to.
constexpr std::size_t kDownloadLimit = 512 * kMiB;

// 256 MiB of `fill` with `status`, streamed in chunks; `sent` counts what the connection took.
Reply longBody(int status, char fill, std::shared_ptr<std::atomic<std::size_t>> sent) {
    Reply reply = Reply::withStatus(status, std::string(kMiB, fill));
    reply.contentType = "text/plain";
    reply.chunkSize = 64 * 1024;
    reply.repeat = 256;
    reply.sentBytes = std::move(sent);
    return reply;
}

// Half a megabyte as sent, 512 MiB of zeros once decoded.
Reply gzipBomb(int status) {
    static const std::string compressed = tavit::testing::deflatedZeros(512 * kMiB, true);
    Reply reply = Reply::withStatus(status, compressed);
    reply.contentType = "text/plain";
    reply.headers.emplace_back("Content-Encoding", "gzip");
    return reply;
}

class UnsuccessfulBodyTest : public HttpTest {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavit-unsuccessful-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        standIn_.on("GET", "/error", longBody(500, 'e', sent_));
        standIn_.on("GET", "/error.gz", gzipBomb(500));
        Reply redirect = gzipBomb(307);
        redirect.headers.emplace_back("Location", "/package");
        standIn_.on("GET", "/moved.gz", redirect);
        standIn_.on("GET", "/package", Reply::withStatus(200, "the package"));
    }
    void TearDown() override {
        HttpTest::TearDown();
        std::filesystem::remove_all(folder_);
    }

    Request limited(const std::string& path) const {
        Request request = Request::get(standIn_.url(path));
        request.max_body_size = kDownloadLimit;
        return request;
    }

    // The refusal of an answer whose long body was cut: its first bytes, and not one more than the cap.
    static void expectCutRefusal(const HttpError& error, int status, char first) {
        EXPECT_EQ(error.kind(), HttpError::Kind::unacceptable_status) << error.what();
        EXPECT_EQ(error.status(), status);
        ASSERT_NE(error.response(), nullptr);
        EXPECT_TRUE(error.response()->body_truncated);
        const std::string& body = error.response()->body;
        EXPECT_EQ(body.size(), kLongestUnsuccessfulBody + 1);
        EXPECT_EQ(body.find_first_not_of(first), std::string::npos);
    }

    std::shared_ptr<std::atomic<std::size_t>> sent_ = std::make_shared<std::atomic<std::size_t>>(0);
    std::filesystem::path folder_;
};

TEST_F(UnsuccessfulBodyTest, AnErrorOrRedirectKeepsOnlyItsFirstKiBWhateverTheLimit) {
    const Session client = session();
    struct Case {
        const char* name;
        const char* path;
        bool download;
        bool followRedirects;
        int status;
        char first;
    };
    const Case cases[] = {
        {"a download answered 500, plain", "/error", true, true, 500, 'e'},
        {"a download answered 500, gzip", "/error.gz", true, true, 500, '\0'},
        {"a request answered 500, gzip", "/error.gz", false, true, 500, '\0'},
        {"a redirect not followed, gzip", "/moved.gz", false, false, 307, '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request request = limited(c.path);
        request.follow_redirects = c.followRedirects;
        const HttpError error = c.download ? await(client.download(request, folder_ / "file")).http_error()
                                           : await(client.send(request, &successful)).http_error();
        expectCutRefusal(error, c.status, c.first);
        EXPECT_TRUE(std::filesystem::is_empty(folder_));
    }
    // The transfer stopped reading: past the kept bytes only what the connection's buffers held.
    EXPECT_LT(sent_->load(), 32 * kMiB) << "the error's body was read on";

    // Without a limit of the request's own, the session's (16 MiB) would have failed the transfer: the
    // status is still the answer.
    const auto unlimited = await(client.send(Request::get(standIn_.url("/error.gz"))));
    ASSERT_TRUE(unlimited.value) << unlimited.http_error().what();
    EXPECT_EQ(unlimited.value->status, 500);
    EXPECT_EQ(unlimited.value->body.size(), kLongestUnsuccessfulBody + 1);

    // A redirect with a long body is still followed.
    const auto followed = await(client.download(limited("/moved.gz"), folder_ / "file"));
    ASSERT_TRUE(followed.value) << followed.http_error().what();
    EXPECT_EQ(followed.value->status, 200);
    EXPECT_EQ(std::filesystem::file_size(folder_ / "file"), std::string("the package").size());

    // A request that reads its error answers at more length (a sign-in's token request) still has them cut.
    Request longer = limited("/error");
    longer.max_unsuccessful_body_size = 64 * 1024;
    const HttpError longerError = await(client.send(longer, &successful)).http_error();
    ASSERT_NE(longerError.response(), nullptr);
    EXPECT_TRUE(longerError.response()->body_truncated);
    EXPECT_EQ(longerError.response()->body, std::string(64 * 1024 + 1, 'e'));

    // A short error body reaches the caller whole.
    standIn_.on("GET", "/short", Reply::json(R"({"error":"busy"})", 503));
    const HttpError shortError = await(client.download(limited("/short"), folder_ / "other")).http_error();
    ASSERT_NE(shortError.response(), nullptr);
    EXPECT_EQ(shortError.response()->body, R"({"error":"busy"})");
    EXPECT_FALSE(shortError.response()->body_truncated);
}

// The process's peak while the case above runs alone: holding any of those bodies up to the download's
// limit would take it past 256 MiB.
constexpr long kUnsuccessfulBodiesPeakKb = 128 * 1024;

TEST(UnsuccessfulBodyMemoryTest, LongErrorBodiesCostTheProcessLittleMemory) {
    if (!tavit::testing::kPeakMemoryIsMeaningful || tavit::testing::inChildRun()) {
        GTEST_SKIP() << "peak memory is read only in an uninstrumented build";
    }
    const tavit::testing::ChildRun run = tavit::testing::runCaseInChild(
        "UnsuccessfulBodyTest.AnErrorOrRedirectKeepsOnlyItsFirstKiBWhateverTheLimit");
    EXPECT_TRUE(run.passed);
    EXPECT_LT(run.peak_kb, kUnsuccessfulBodiesPeakKb);
    RecordProperty("peak_kb", std::to_string(run.peak_kb));
}

}  // namespace
}  // namespace tavit::platform::http
